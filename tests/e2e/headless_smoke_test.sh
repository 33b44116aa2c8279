#!/usr/bin/env bash
# The editor on the headless host: it runs the frames asked for, takes its input script and
# leaves its frames, console output and save area where the harness keeps them.
#   headless_smoke_test.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

cat > "$out/input.txt" <<'IN'
frame 10 mousemove 400 320
frame 11 ldown
frame 12 lup
frame 20 wheel -1
frame 30 key down escape
frame 31 key up escape
IN
status=0
timeout 300 "$build/Win32/kk-headless" --out "$out/run" --frames 120 --script "$out/input.txt" --capture 0,last \
  || status=$?
[ "$status" -eq 0 ] || { echo "kk-headless exited $status"; cat "$out/run/console.txt"; exit 1; }
grep -q "Entering main loop" "$out/run/console.txt" || { echo "the main loop never started"; cat "$out/run/console.txt"; exit 1; }
no_runtime_errors "$out/run/console.txt"
for f in 00000 00119; do
  [ "$(png_size "$out/run/frame-$f.png")" = "800 640" ] || { echo "frame $f is not an 800 x 640 picture"; exit 1; }
done
[ -d "$out/run/save" ] || { echo "no save area"; exit 1; }
echo "the editor ran 120 headless frames"
