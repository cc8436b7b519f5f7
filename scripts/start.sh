#!/usr/bin/env bash
# One command for a newcomer: install what is needed, build the program (the Client, its
# libraries and config/; no tests), and start the Client. Without a display the Client
# runs under a virtual X server (xvfb-run).
#   --try: the whole road to try by hand instead (scripts/trial.sh): test keys, mail
#          servers and gateway on this machine, stopped when the Client ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--try" ]; then
    shift
    exec bash "$here/scripts/trial.sh" "$@"
fi
build=${BUILD_DIR:-$here/build}
bash "$here/scripts/setup.sh"
echo "start: building the Client and its libraries into $build (the first time this takes a few minutes)"
if [ -f "$build/CMakeCache.txt" ]; then
    bash "$here/scripts/build.sh" --target program
else
    bash "$here/scripts/build.sh" --target program -DBUILD_TESTING=OFF
fi
echo "start: starting $build/bin/Client"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/bin/Client" "$@"
else
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/Client" "$@"
fi
