#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the test servers need.
# Idempotent and non-interactive: a second run with everything present only checks.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

PKGS="qt6-base-dev libgl1-mesa-dev libx11-dev libsqlite3-dev sqlite3 libssl-dev openssl libcurl4-openssl-dev
libgmime-3.0-dev libzip-dev libxml2-dev libldap-dev zlib1g-dev libgtest-dev libgmock-dev
libbenchmark-dev nlohmann-json3-dev pkg-config cmake ninja-build g++ xvfb xauth fonts-dejavu-core
dovecot-core dovecot-pop3d slapd ldap-utils python3 python3-aiosmtpd tinyproxy-bin unzip unrtf
qt6-translations-l10n"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' $PKGS 2>/dev/null | grep -c '^ii' || true)
wanted=$(echo $PKGS | wc -w)
if [ "$installed" -ne "$wanted" ]; then
    # Keep package scripts from starting the daemons: the tests start their own servers.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
        $SUDO chmod +x /usr/sbin/policy-rc.d
    fi
    $SUDO apt-get update -q
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold $PKGS
fi
echo "setup: all packages present"
