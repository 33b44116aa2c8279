#!/usr/bin/env bash
# The editor's data.win, as the build writes it beside the program: the builder's own loader
# reads every resource kind back, and the program finds it, starts and runs a few frames.
#   datawin_test.sh <build dir>
set -euo pipefail
build="$1"
data="$build/Win32/data.win"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/tools/datafile/datafile" dump "$data" > "$work/dump.txt"
for want in 'game "Map Creator Tool"' 'window 800x640' 'object types 20' 'sprites 37' 'code entries 68' \
            'scripts 3' 'rooms 1' '  EXTN ' '  FONT '; do
  grep -qF -- "$want" "$work/dump.txt" || { echo "dump lacks '$want'"; cat "$work/dump.txt"; exit 1; }
done

printf 'frame 5 close\n' > "$work/input.txt"
status=0
XDG_DATA_HOME="$work/save" KK_HOST=headless KK_HOST_SCRIPT="$work/input.txt" \
  timeout 120 "$build/Win32/map-creator" > "$work/out.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q "Unable to find game" "$work/out.txt" || ! grep -q "Entering main loop" "$work/out.txt"; then
  echo "the program did not start on data.win (exit $status):"
  cat "$work/out.txt"
  exit 1
fi
echo "data.win builds, loads and starts the program"
