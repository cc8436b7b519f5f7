#!/usr/bin/env bash
# The whole road to try by hand (scripts/start.sh --try runs this): builds the Client, the
# test PKI maker and the test gateway, and in a throwaway root folder makes a test PKI whose
# gateway certificates carry the codes of the shipped params.xml, puts the enterprise's keys
# on folder media, starts the test SMTP and POP3 servers and the gateway on 127.0.0.1,
# writes the settings that point the Client at them, prints what to type, and starts the
# Client. When the Client ends, everything started here is stopped and the folder removed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
bash "$here/scripts/setup.sh" --try
echo "try: building the Client, testca and the test gateway into $build"
if [ -f "$build/CMakeCache.txt" ]; then
    bash "$here/scripts/build.sh" --target trial
else
    bash "$here/scripts/build.sh" --target trial -DBUILD_TESTING=OFF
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
# The enterprise's keys on folder media, the storage with the PKI, offline work parameters.
eval "$("$bin/gateway" prepare --pki "$root/pki" --work "$root/veldan" \
    --keys director,accountant,enterprise-seal | sed 's/^/export /')"

# The Client's root: the shipped configuration, its report folders inside the root, and the
# trial's mail domain among the mail server presets.
client=$root/client
mkdir -p "$client/config"
sed "s:<param name=\"catalog_\([a-z]*\)\">[^<]*</param>:<param name=\"catalog_\1\">$client/out/\1/</param>:" \
    "$build/config/params.xml" >"$client/config/params.xml"
sed "s:<servers>:<servers>\n  <server name=\"enterprise.test\" warning=\"Пробні поштові сервери на цьому комп'ютері, без шифрування.\">\n    <pop host=\"127.0.0.1\" port=\"$pop3_port\" secure=\"none\"/>\n    <smtp host=\"127.0.0.1\" port=\"$smtp_port\" secure=\"none\"/>\n  </server>:" \
    "$build/config/mail_servers.xml" >"$client/config/mail_servers.xml"

# SMTP: every letter into smtp-out/, where the gateway reads it.
"$python" "$here/tests/servers/smtpd_test.py" --port "$smtp_port" --user "$user:$password" \
    --require-auth --outdir "$root/smtp-out" >"$root/smtpd.log" 2>&1 &
pids+=($!)
wait_for_port "$smtp_port" "the SMTP server"

# POP3: Dovecot of its own, run by an unprivileged user (nobody when started by root).
if [ "$(id -u)" -eq 0 ]; then
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    mail_user=nobody mail_group=nogroup
else
    run_as=()
    mail_user=$(id -un) mail_group=$(id -gn)
fi
dovecot=$root/dovecot
maildir=$dovecot/mail/$user/Maildir
mkdir -p "$maildir/new" "$maildir/cur" "$maildir/tmp" "$dovecot/run" "$dovecot/state"
echo "$user:{PLAIN}$password" >"$dovecot/users"
cat >"$dovecot/dovecot.conf" <<EOF
base_dir = $dovecot/run
state_dir = $dovecot/state
protocols = pop3
listen = 127.0.0.1
log_path = $dovecot/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = $mail_user
default_internal_group = $mail_group
default_login_user = $mail_user
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dovecot/users
}
userdb {
  driver = static
  args = uid=$mail_user gid=$mail_group home=$dovecot/mail/%u
}
mail_location = maildir:~/Maildir
service anvil {
  chroot =
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = $pop3_port
  }
}
EOF
[ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$dovecot"
dovecot_program=$(command -v dovecot || echo /usr/sbin/dovecot)
"${run_as[@]}" "$dovecot_program" -F -c "$dovecot/dovecot.conf" >"$root/dovecot.out" 2>&1 &
pids+=($!)
wait_for_port "$pop3_port" "Dovecot"

# The gateway: a round every three seconds over what the SMTP server took in.
"$bin/gateway" --pki "$root/pki" --work "$root/gateway" --outbox "$root/smtp-out" --maildir "$maildir" \
    --norva "$(param email_norva)" --tavir "$(param email_tavir)" --dks "$(param email_dks)" --every 3 \
    >"$root/gateway.log" 2>&1 &
pids+=($!)

key_password() { sed -n "s/^$1.key //p" "$root/pki/passwords.txt"; }
cat <<EOF

try: the road is up in $root
  SMTP 127.0.0.1:$smtp_port and POP3 127.0.0.1:$pop3_port (user $user, password $password);
  the gateway answers every report mailed to it (its log: $root/gateway.log).

In the Client:
  1. New profile: EDRPOU code 30000001; the keys: one (director), two (+ seal) or three
     (+ accountant); send by e-mail with a new account $address, password $password
     (the servers are filled in from the address).
  2. Key media: the folder devices 00-director, 01-accountant, 02-enterprise-seal; their
     passwords: director $(key_password director), accountant $(key_password accountant),
     enterprise-seal $(key_password enterprise-seal).
  3. Reports page: add a report named for code 30000001 (for example
     26500030000001J0100108100000000110320122650.xml), protect it and send it; a few
     seconds later the receipts page fetches the gateway's two receipts, opens and saves them.
  Closing the Client stops the servers and the gateway and removes $root.

EOF

export TARNEYA_ROOT_DIR=$client
status=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$bin/Client" "$@" || status=$?
else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/Client" "$@" || status=$?
fi
exit "$status"
