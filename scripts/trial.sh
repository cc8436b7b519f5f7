#!/usr/bin/env bash
# The whole road to try by hand (scripts/start.sh --try runs this): builds the Client, the
# test PKI maker and the test gateway, and in a throwaway root folder makes a test PKI whose
# gateway certificates carry the codes of the shipped params.xml, puts the enterprise's keys
# on folder media, starts the test SMTP and POP3 servers and the gateway on 127.0.0.1,
# writes the settings that point the Client at them, prints what to type, and starts the
# Client. When the Client ends, everything started here is stopped and the folder removed.
# Nothing of the road leaves 127.0.0.1: the Client's settings name no outside address.
#
#   trial.sh [Client arguments]   all of the above
#   trial.sh --road BUILD         the road alone over the programs and config/ of the build
#                                 folder BUILD (no set-up, no build, no Client): it prints what
#                                 to type and the Client's environment, then "try: ready ...",
#                                 and runs until a line or the end of its input (or SIGTERM,
#                                 SIGINT); the road's test runs it so
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
road_only=0
if [ "${1:-}" = "--road" ]; then
    if [ $# -ne 2 ]; then
        echo "usage: trial.sh --road BUILD" >&2
        exit 2
    fi
    build=$(cd "$2" && pwd)
    road_only=1
    shift 2
else
    build=${BUILD_DIR:-$here/build}
    bash "$here/scripts/setup.sh" --try
    echo "try: building the Client, testca and the test gateway into $build"
    if [ -f "$build/CMakeCache.txt" ]; then
        bash "$here/scripts/build.sh" --target trial
    else
        bash "$here/scripts/build.sh" --target trial -DBUILD_TESTING=OFF
    fi
fi
bin=$build/bin
python=/usr/bin/python3 # Debian's, which has aiosmtpd

root=$(mktemp -d "${TMPDIR:-/tmp}/tarneya-try.XXXXXX")
pids=()
finish() {
    trap - EXIT INT TERM
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$root"
    echo "try: everything stopped, $root removed"
}
trap finish EXIT
trap 'exit 130' INT TERM

param() { # the value of a parameter of the shipped params.xml
    sed -n "s:.*<param name=\"$1\">\(.*\)</param>.*:\1:p" "$build/config/params.xml"
}
free_port() {
    "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for_port() { # port, what
    local i
    for i in $(seq 1 100); do
        if "$python" -c "import socket, sys; socket.create_connection(('127.0.0.1', $1), 1)" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "try: $2 did not start (see $root)" >&2
    return 1
}

user=buh
password=Trial-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
address=$user@enterprise.test
smtp_port=$(free_port)
pop3_port=$(free_port)
chmod 755 "$root"
# Whatever a program leaves in its temporary folder goes with the root.
mkdir -m 700 "$root/tmp"
export TMPDIR=$root/tmp
# Locks and sockets of the programs go into the session's runtime folder, else into the
# root's (never a folder of their own in the shared temporary folder).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$root/runtime"
    export XDG_RUNTIME_DIR=$root/runtime
fi

echo "try: making the test PKI (a few seconds)"
codes="$(param cert_code_norva),$(param cert_code_tavir),$(param cert_code_dks)"
"$bin/testca" --seed 1 --out "$root/pki" --gateway-codes "$codes" --crl-url http://127.0.0.1:9/crl
# The enterprise's keys on folder media, in the order the Client asks for them; the storage
# with the PKI; offline work parameters that name no CA service (no OCSP, TSP or LDAP server,
# no proxy, no CRL fetched).
keys=(accountant director enterprise-seal)
eval "$("$bin/gateway" prepare --pki "$root/pki" --work "$root/veldan" \
    --keys "$(IFS=,; echo "${keys[*]}")" | sed 's/^/export /')"

# The Client's root: the shipped configuration with its report folders inside the root and
# every web address and host left empty (the update check, the maker's site, the relay of
# error reports), and the trial's mail domain as the only mail server preset.
client=$root/client
mkdir -p "$client/config"
sed -e "s:<param name=\"catalog_\([a-z]*\)\">[^<]*</param>:<param name=\"catalog_\1\">$client/out/\1/</param>:" \
    -e 's:<param name="\([a-z_]*_\(url\|host\)\)">[^<]*</param>:<param name="\1"></param>:' \
    -e 's|<param name="\([^"]*\)">[a-z]*://[^<]*</param>|<param name="\1"></param>|' \
    "$build/config/params.xml" >"$client/config/params.xml"
cat >"$client/config/mail_servers.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<servers>
  <server name="${address#*@}" warning="Пробні поштові сервери на цьому комп'ютері, без шифрування.">
    <pop host="127.0.0.1" port="$pop3_port" secure="none"/>
    <smtp host="127.0.0.1" port="$smtp_port" secure="none"/>
  </server>
</servers>
EOF

# SMTP: every letter into smtp-out/, where the gateway reads it. Both servers take the user
# name as the mail account editor fills it in (the whole address) and the short one.
"$python" "$here/tests/servers/smtpd_test.py" --port "$smtp_port" --user "$address:$password" \
    --user "$user:$password" --require-auth --outdir "$root/smtp-out" >"$root/smtpd.log" 2>&1 &
pids+=($!)
wait_for_port "$smtp_port" "the SMTP server"

# POP3: Dovecot of its own (the tests' one), run by an unprivileged user (nobody when started
# by root); the whole address logs in to the short name's mailbox.
maildir=$root/dovecot/mail/$user/Maildir
"$python" "$here/tests/servers/dovecot_test.py" --folder "$root/dovecot" --port "$pop3_port" \
    --user "$user:$password" --alias "$address:$user" >"$root/dovecot.out" 2>&1 &
pids+=($!)
wait_for_port "$pop3_port" "Dovecot"

# The gateway: a round every three seconds over what the SMTP server took in.
"$bin/gateway" --pki "$root/pki" --work "$root/gateway" --outbox "$root/smtp-out" --maildir "$maildir" \
    --norva "$(param email_norva)" --tavir "$(param email_tavir)" --dks "$(param email_dks)" --every 3 \
    >"$root/gateway.log" 2>&1 &
pids+=($!)

key_password() { sed -n "s/^$1.key //p" "$root/pki/passwords.txt"; }
key_rows() { # role, folder medium and password of each key, in the order they are asked
    local i name
    for i in "${!keys[@]}"; do
        name=${keys[$i]}
        printf '       %-12s %02d-%-18s %s\n' "${name#enterprise-}" "$i" "$name" "$(key_password "$name")"
    done
}
cat <<EOF

try: the road is up in $root
  SMTP 127.0.0.1:$smtp_port and POP3 127.0.0.1:$pop3_port (user $address or $user,
  password $password); the gateway answers every report mailed to it
  (its log: $root/gateway.log).
  Nothing leaves 127.0.0.1: the Client's settings name no outside address.

In the Client:
  1. "Нове підприємство": any name, the code 30000001; tick "Використовувати підпис
     бухгалтера" (the seal's box is ticked already), choose "Відправити електронною поштою".
     On the tab "Електронна пошта" press "Додати акаунт", type the address
     $address and the password $password (the servers and user names fill in
     from the address; "Перевірити" checks them), then "OK", and "OK" for the profile.
  2. "Відправити звіти", "Додати файли": a report named for code 30000001, for example
     26500030000001J0100108100000000110320122650.xml (any content), then "Підписати...".
     The keys are asked in this order; in each key dialog choose the folder medium and type
     the key's password:
$(key_rows)
     "Так" sends the report, then "OK" and "Завершити". The gateway answers in a few seconds.
  3. "Прийняти квитанції", and "Так" to "Прийняти квитанції?": the gateway's two receipts come
     in. "Відкрити" opens them with the seal's key (its medium and password as above), and
     "Завершити" saves them beside the report, below $client/out/.
  Closing the Client stops the servers and the gateway and removes $root.

EOF

export TARNEYA_ROOT_DIR=$client
if [ "$road_only" -eq 1 ]; then
    echo "try: the Client's environment:"
    for name in TARNEYA_ROOT_DIR TARNEYA_CONFIG_DIR PRUSK_MEDIA_ROOT; do
        echo "$name=${!name}"
    done
    echo "try: ready (a line or the end of the input ends the road)"
    read -r _ || true
    exit 0
fi
status=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$bin/Client" "$@" || status=$?
else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/Client" "$@" || status=$?
fi
exit "$status"
