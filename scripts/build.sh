#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $BUILD_DIR).
# Usage: build.sh [--target T] [cmake options ...]: only target T (and what it needs) is
# built; the options go to the configure step (a changed option reconfigures).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
target=()
if [ "${1:-}" = "--target" ]; then
    target=(--target "$2")
    shift 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja "$@"
else
    cmake -S "$here" -B "$build" "$@" >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" "${target[@]}"
