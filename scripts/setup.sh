#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing),
# then configures and builds into build/. "setup.sh test" adds what the tests use.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

lists=("$here/packages-run.txt")
[ "${1:-}" = "test" ] && lists+=("$here/packages-test.txt")
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | awk 'NF')

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="${QLX_BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
elif [ ${#missing[@]} -gt 0 ]; then
  # What was just installed may be what an optional part waited for (the
  # capture-device double needs libfuse3): look for it again.
  cmake -S "$root" -B "$build"
fi
cmake --build "$build" --parallel "$(nproc)"
