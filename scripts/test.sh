#!/usr/bin/env bash
# Installs what the tests need, builds the whole tree and runs every test. Tests start and
# stop their own servers on 127.0.0.1. Exits non-zero when a test fails.
# Usage: test.sh [--sanitizers] [ctest options ...]
#   --sanitizers: the whole suite once more in build-asan/ (or $BUILD_DIR), built by clang
#   with the address and undefined-behaviour sanitizers; a leak or any finding fails. The
#   fuzz targets are built there too, from the same objects (scripts/fuzz.sh runs them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
options=(-DBUILD_TESTING=ON)
if [ "${1:-}" = "--sanitizers" ]; then
    shift
    build=${BUILD_DIR:-$here/build-asan}
    export CC=clang CXX=clang++
    options+=(-DENABLE_SANITIZERS=ON -DBUILD_FUZZERS=ON)
    source "$here/scripts/sanitizer-options.sh"
else
    build=${BUILD_DIR:-$here/build}
fi
bash "$here/scripts/setup.sh" --tests
echo "test: building everything into $build (the first time this takes a few minutes)"
BUILD_DIR=$build bash "$here/scripts/build.sh" "${options[@]}"
# The programs want a runtime folder of their own; one made here goes again at the end.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d /tmp/runtime.XXXXXX)
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@"
