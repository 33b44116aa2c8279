#!/usr/bin/env bash
# Installs what is missing, builds in Release only what it runs (the program and, beside it, the
# editor's data.win made from assets/) and starts the map editor with the given options.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
scripts/deps.sh
KK_TARGETS="map-creator datawin" scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${KK_HOST:-}" != headless ]; then
  echo "run.sh: no display (DISPLAY is not set): the editor needs a desktop session or an X server such as Xvfb" >&2
fi
exec build/release/Win32/map-creator "$@"
