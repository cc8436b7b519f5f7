#!/usr/bin/env bash
# One command for a newcomer: install what is needed, build, and start the Client.
# Without a display the Client runs under a virtual X server (xvfb-run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
build=${BUILD_DIR:-$here/build}
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$build/bin/Client" "$@"
else
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/Client" "$@"
fi
