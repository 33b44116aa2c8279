#!/usr/bin/env bash
# The hardware device in the editor's real window under Xvfb: it draws into the window itself
# (nothing read back over 100 presented frames, the swap synced to the vertical blank) and the
# window shows what the software device shows, within the tolerance between the two devices. By
# default, a driver that draws on the CPU is no hardware device: the software device draws.
#   xvfb_gl_present_test.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cat > "$out/scenario.txt" <<'IN'
window 60
settle 60000
frames 240
settle 60000
shot window.png
IN
run() {   # run NAME [runtime options...]
  local name="$1" status=0
  shift
  mkdir -p "$out/$name"
  KK_GFX_STATS=1 bash "$here/xvfb_run.sh" "$build" "$out/$name" "$out/scenario.txt" "$@" > "$out/$name.log" 2>&1 || status=$?
  [ "$status" -eq 77 ] && { cat "$out/$name.log"; exit 77; }
  [ "$status" -eq 0 ] || { cat "$out/$name.log"; cat "$out/$name/console.txt"; exit 1; }
  no_runtime_errors "$out/$name/console.txt"
}
run gl -device gl
run soft -device soft
run default
gl="$out/gl/console.txt"
grep -q "DirectX11: Using hardware device" "$gl" || { echo "-device gl did not take the hardware device:"; cat "$gl"; exit 1; }
if ! grep -q "presenting in the window" "$gl"; then
  echo "the hardware device does not present into the window:"; cat "$gl"; exit 1
fi
grep -q "graphics: 100 presents (100 into the window), 0 read-backs, swap interval 1" "$gl" || {
  echo "no 100 presents without a read-back at swap interval 1:"; cat "$gl"; exit 1; }
grep -q "DirectX11: Using warp device" "$out/soft/console.txt" || { echo "-device soft:"; cat "$out/soft/console.txt"; exit 1; }
# No GPU here: the driver (if any) rasterises on the CPU, so the default is the software device.
default="$out/default/console.txt"
if grep -q "DirectX11: Using hardware device" "$default"; then
  if grep -qiE "Renderer .*(llvmpipe|softpipe|swrast|software rasterizer)" "$default"; then
    echo "the default took a driver that draws on the CPU:"; cat "$default"; exit 1
  fi
else
  grep -q "DirectX11: Using warp device" "$default" || { echo "no device:"; cat "$default"; exit 1; }
fi
python3 - "$out/gl/window.png" "$out/soft/window.png" "$here/../../tools/assetgen" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from pngio import read_png
a, b = read_png(sys.argv[1]), read_png(sys.argv[2])
if (a.w, a.h) != (b.w, b.h):
    sys.exit(f"the windows differ in size: {a.w}x{a.h} and {b.w}x{b.h}")
bad = 0
first = None
for i in range(a.w * a.h):
    p, q = a.px[4 * i:4 * i + 3], b.px[4 * i:4 * i + 3]
    if any(abs(x - y) > 3 for x, y in zip(p, q)):
        bad += 1
        if first is None:
            first = (i % a.w, i // a.w, tuple(p), tuple(q))
if bad > a.w * a.h // 200:
    sys.exit(f"{bad} of {a.w * a.h} pixels differ between the devices; first {first}")
print(f"the devices' windows agree ({bad} pixels beyond the tolerance)")
PY
echo "the hardware device presents into the window without read-backs, synced, as the software device draws"
