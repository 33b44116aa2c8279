#!/usr/bin/env bash
# The editor's real window under Xvfb: it opens at 800 x 640, takes XTest input, and its
# screenshot is taken; closing the window ends the program cleanly.
#   xvfb_smoke_test.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cat > "$out/scenario.txt" <<'IN'
window 60
size
settle 60000
move 400 320
click
wheel 1
key Escape
shot window.png
IN
status=0
bash "$here/xvfb_run.sh" "$build" "$out/run" "$out/scenario.txt" > "$out/log.txt" 2>&1 || status=$?
[ "$status" -eq 77 ] && { cat "$out/log.txt"; exit 77; }
[ "$status" -eq 0 ] || { cat "$out/log.txt"; cat "$out/run/console.txt"; exit 1; }
grep -qx "size 800 640" "$out/log.txt" || { echo "the window is not 800 x 640:"; cat "$out/log.txt"; exit 1; }
[ "$(png_size "$out/run/window.png")" = "800 640" ] || { echo "no 800 x 640 screenshot"; exit 1; }
no_runtime_errors "$out/run/console.txt"
echo "the window opened at 800 x 640 and closed cleanly"
