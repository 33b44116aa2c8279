#!/usr/bin/env bash
# Installs what is missing, builds in Release what the README uses after it (the map editor with its
# data.win and shell-open library beside it, the game tools kkasm and datafile, kk-runner and the
# example games), without the tests and benchmarks, and starts the map editor with the given options.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
windowless=no
for a in "$@"; do [ "$a" = -headless ] && windowless=yes; done
[ "${KK_HOST:-}" = headless ] && windowless=yes
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "$windowless" = no ]; then
  echo "run.sh: no display (DISPLAY is not set): the editor needs a window. Set DISPLAY to a running X server" >&2
  echo "(a virtual one such as Xvfb will do: Xvfb :99 & DISPLAY=:99 ./run.sh), or run without a window with" >&2
  echo "-headless or KK_HOST=headless." >&2
  exit 1
fi
scripts/deps.sh
KK_TARGETS="map-creator datawin kk_shell_open kkasm datafile kk-runner example_hello example_draw" \
  scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
exec build/release/Win32/map-creator "$@"
