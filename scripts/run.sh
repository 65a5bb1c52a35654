#!/usr/bin/env bash
# Installs, builds and starts QLX Measure with the simulated camera.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
bash "$here/setup.sh"
build="${QLX_BUILD_DIR:-$root/build}"
# The simulated camera library stands in for the vendor's; only this command
# puts it on the library path.
export LD_LIBRARY_PATH="$build/camsim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under xvfb-run." >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/qlxmeasure" "$@"
fi
exec "$build/qlxmeasure" "$@"
