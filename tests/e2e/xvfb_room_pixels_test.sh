#!/usr/bin/env bash
# A first game's room in kk-runner's real window under Xvfb, on both graphics devices, read back
# from the window's pixels: a room object without view keys, one with "views_enabled": false and
# one with a view (a quarter of the room, scaled to the whole window) each show the room's colour
# and the yellow rectangle the Draw event fills. A room with views enabled and no view is built
# with the builder's warning.
#   xvfb_room_pixels_test.sh <build dir>
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
build="$(cd "$1" && pwd)"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
[ -x "$build/tools/e2e/kk-xinput" ] || { echo "kk-xinput is not built"; exit 77; }
work="$(mktemp -d)"
trap '[ -n "${KK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }

# The Draw event of examples/draw, in a game without its Step event, so it runs until its window
# is closed.
"$build/tools/assembler/kkasm" "$here/../../examples/draw/draw.s" -o "$work/code.json" || exit 1
manifest() {   # manifest VIEW_KEYS: the room's view keys (JSON members, each followed by a comma)
  cat <<J
{"header": {"game_name": "Pixels", "window_width": 320, "window_height": 240}, "bytecode": "code.json",
 "objects": [{"name": "obj_box", "events": [{"type": "draw", "code": "box_draw"}]}],
 "rooms": [{"name": "rm", "width": 320, "height": 240, "colour": 4202512, $1
            "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_box"}]}],
 "room_order": [0]}
J
}
cat >"$work/scenario.txt" <<'IN'
window 60
frames 3
settle 60000
shot window.png
IN

# variant NAME VIEW_KEYS POINTS: POINTS are "x,y,colour" with colour room or box.
check_variant() {
  local name="$1" keys="$2" points="$3" device
  case="$name"
  manifest "$keys" >"$work/$name.json"
  if ! "$build/tools/datafile/datafile" build "$work/$name.json" -o "$work/$name.win" 2>"$work/$name.build.txt"; then
    fail "not built:"; cat "$work/$name.build.txt"; return
  fi
  [ -s "$work/$name.build.txt" ] && { fail "the builder warned:"; cat "$work/$name.build.txt"; }
  for device in soft gl; do
    case="$name/$device"
    if ! KK_XVFB_PROGRAM=kk-runner bash "$here/xvfb_run.sh" "$build" "$work/$name-$device" "$work/scenario.txt" \
         "$work/$name.win" -device "$device" >"$work/$name-$device.log" 2>&1; then
      fail "the run failed:"; cat "$work/$name-$device.log"; tail -30 "$work/$name-$device/console.txt"; continue
    fi
    python3 - "$work/$name-$device/window.png" "$points" <<'PY' || fail "wrong pixels"
import os, sys
sys.path.insert(0, os.path.join(os.environ.get("KK_SRC", ""), "tools", "assetgen"))
from pngio import read_png
img = read_png(sys.argv[1])
want = {"room": (0x10, 0x20, 0x40), "box": (0xFF, 0xFF, 0x00)}
bad = 0
if (img.w, img.h) != (320, 240):
    print("the window is %dx%d, not 320x240" % (img.w, img.h))
    sys.exit(1)
for point in sys.argv[2].split():
    x, y, kind = point.split(",")
    got = img.get(int(x), int(y))[:3]
    if any(abs(g - w) > 2 for g, w in zip(got, want[kind])):
        print("pixel %s,%s is %s, not the %s colour %s" % (x, y, got, kind, want[kind]))
        bad += 1
sys.exit(1 if bad else 0)
PY
  done
}
export KK_SRC="$here/../.."
# Without views the room shows whole: the rectangle covers 40..280 x 40..200.
check_variant no_view_keys '' "5,5,room 39,120,room 300,230,room 41,41,box 160,120,box 279,199,box"
check_variant views_off '"views_enabled": false,' "5,5,room 300,230,room 160,120,box"
# A view of the room's top-left quarter fills the window: the rectangle starts at 80, 80.
check_variant one_view '"views": [{"view": [0, 0, 160, 120], "port": [0, 0, 320, 240]}],' \
  "5,5,room 70,70,room 90,90,box 300,230,box"

case=warning
manifest '"views_enabled": true,' >"$work/warn.json"
"$build/tools/datafile/datafile" build "$work/warn.json" -o "$work/warn.win" 2>"$work/warn.txt" || fail "not built"
grep -q 'warning: room "rm" has views enabled and no visible view' "$work/warn.txt" || { fail "no warning:"; cat "$work/warn.txt"; }

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "rooms with and without views show their colour and drawing in the window on both devices"
