#!/usr/bin/env bash
# Installs the Debian packages the program needs to build and run; with --tests, also those
# only the tests need (their servers, clang for the sanitizer and fuzz builds, test tools);
# with --try, the mail servers of the road tried by hand (scripts/start.sh --try).
# Idempotent and non-interactive: a second run with everything present only checks.
# Beyond the packages it leaves the machine as it was.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

PKGS="qt6-base-dev qt6-svg-dev libgl1-mesa-dev libx11-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev
libgmime-3.0-dev libzip-dev libxml2-dev libldap-dev zlib1g-dev nlohmann-json3-dev pkg-config
cmake ninja-build mold g++ xvfb xauth fonts-dejavu-core qt6-translations-l10n"
TEST_PKGS="libgtest-dev libgmock-dev libbenchmark-dev openssl sqlite3 python3 python3-aiosmtpd
dovecot-core dovecot-pop3d slapd ldap-utils tinyproxy-bin clang unrtf unzip xdotool"
TRY_PKGS="python3 python3-aiosmtpd dovecot-core dovecot-pop3d"

case "${1:-}" in
    --tests) PKGS="$PKGS $TEST_PKGS" ;;
    --try) PKGS="$PKGS $TRY_PKGS" ;;
    "") ;;
    *) echo "usage: setup.sh [--tests | --try]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' $PKGS 2>/dev/null | grep -c '^ii' || true)
wanted=$(echo $PKGS | wc -w)
if [ "$installed" -ne "$wanted" ]; then
    echo "setup: installing Debian packages (needs the network; a few minutes the first time)"
    # Keep the package scripts from starting the daemons (the tests start their own
    # servers) for the time of this install only: a policy-rc.d we create is removed again.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
        $SUDO chmod +x /usr/sbin/policy-rc.d
    fi
    $SUDO apt-get update -q
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold $PKGS
fi
echo "setup: all packages present"
