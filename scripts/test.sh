#!/usr/bin/env bash
# Builds the tree and runs every test. Tests start and stop their own servers on 127.0.0.1.
# Exits non-zero when a test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
bash "$here/scripts/build.sh"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
