#!/bin/sh
# Checks that a loadable library exports exactly the functions listed in a file (one name
# a line): nothing missing, nothing more.
# Usage: check_exports.sh library.so names.txt
set -eu
actual=$(nm -D --defined-only "$1" | awk '$2 == "T" { print $3 }' | sort)
expected=$(sort "$2")
if [ "$actual" != "$expected" ]; then
    echo "exports of $1 differ from $2:"
    printf '%s\n' "$actual" > /tmp/exports.$$.actual
    printf '%s\n' "$expected" | diff - /tmp/exports.$$.actual || true
    rm -f /tmp/exports.$$.actual
    exit 1
fi
echo "exports of $1: $(printf '%s\n' "$actual" | wc -l) names as listed"
