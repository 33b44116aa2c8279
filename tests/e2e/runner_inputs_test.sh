#!/usr/bin/env bash
# Outside input that kk-runner reads beside the game file, refused with a line that names it while
# the game runs on: an input script or a playback file that is a pipe or a device (which would block
# the start-up or never end), an input script past its 16 MiB limit, a damaged WAV sound, a damaged
# compact texture page (its group's load ends as failed).
#   runner_inputs_test.sh <build dir>
set -uo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/runner_lib.sh"

# ---- Input scripts and playback files that are no regular file, or too long ----------------------
# A game that ends itself after five frames. Each run below ends inside the timeout with exit code 0
# and the refusal's line: a refused input script, as one that does not open, leaves a script with
# no frames, which ends the run at once; a refused playback file leaves the game to run to its end.
game=inputs
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code a_create
    push.d 0
    pop.v.d global.f
    exit.i
.code a_step$COUNT_FRAME
    push.v global.f
    push.d 5
    set.d.v eq
    bf going
    push.s "five frames"
    call.i log 1
    popz.v
$END_GAME
going:
    exit.i
S
one_object_manifest "$game" "Inputs" obj_a \
  '[{"type": "create", "code": "a_create"}, {"type": "step", "code": "a_step"}]'
make_game "$game" || fail "the game did not build"
mkfifo "$work/fifo"
head -c $((16 * 1024 * 1024 + 1)) /dev/zero | tr '\0' '#' >"$work/long.txt"
# label | environment | options | the line the console must hold | the game's lines
while IFS='|' read -r label env options want ends; do
  [ -n "$label" ] || continue
  code=0
  d="$work/$game"
  env XDG_DATA_HOME="$d/save" KK_HOST=headless $env timeout 20 "$build/runner/kk-runner" "$d/game.win" $options \
    >"$d/console.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] || { fail "$label: exit code $code"; tail -20 "$d/console.txt"; continue; }
  grep -qF -- "$want" "$d/console.txt" || { fail "$label: no line \"$want\""; tail -20 "$d/console.txt"; }
  [ "$(lines "$game")" = "$ends" ] || { fail "$label: the game printed other lines"; tail -20 "$d/console.txt"; }
done <<T
endless device as KK_HOST_SCRIPT|KK_HOST_SCRIPT=/dev/zero||Input script: /dev/zero: the input script is not a regular file|
pipe as -hostscript||-hostscript $work/fifo|Input script: $work/fifo: the input script is not a regular file|
script past 16 MiB|KK_HOST_SCRIPT=$work/long.txt||Input script: $work/long.txt: the input script is longer than 16 MiB|
pipe as -playback||-playback $work/fifo|Playback file is not a regular file: $work/fifo|five frames
device as -playback||-playback /dev/zero|Playback file is not a regular file: /dev/zero|five frames
T

# ---- Damaged WAV sounds: refused with a console line naming the file and the fault ----------------
game=wavs
mkdir -p "$work/$game"
python3 - "$work/$game" <<'PY'
import struct, sys
def wav(fmt=b"fmt ", tag=1, channels=1, bits=16, rate=8000, data=b"\0\0" * 8, data_size=None, order="fd"):
    f = fmt + struct.pack("<IHHIIHH", 16, tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    d = b"data" + struct.pack("<I", len(data) if data_size is None else data_size) + data
    body = f + d if order == "fd" else d + f
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body
cases = {
    "good.wav": wav(),
    "float.wav": wav(tag=3),
    "bits24.wav": wav(bits=24, data=b"\0" * 24),
    "past.wav": wav(data_size=1000),
    "order.wav": wav(order="df"),
    "odd.wav": wav(channels=2, data=b"\0" * 6),
    "text.wav": b"not a sound at all",
}
for name, image in cases.items():
    open(f"{sys.argv[1]}/{name}", "wb").write(image)
PY
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code a_create
    push.s "started"
    call.i log 1
    popz.v
$END_GAME
S
sounds=""
for f in good float bits24 past order odd text; do
  sounds="$sounds${sounds:+, }{\"name\": \"snd_$f\", \"file\": \"$f.wav\", \"data\": \"$f.wav\"}"
done
one_object_manifest "$game" "Wavs" obj_a '[{"type": "create", "code": "a_create"}]' \
  "\"options\": {\"flags\": 536871444}, \"audio_groups\": [\"audiogroup_default\"], \"sounds\": [$sounds],"
if make_game "$game"; then
  code=0
  XDG_DATA_HOME="$work/$game/save" KK_HOST=headless SDL_AUDIODRIVER=dummy timeout 60 "$build/runner/kk-runner" \
    "$work/$game/game.win" >"$work/$game/console.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "exit code $code"
  grep '^Failed to load sound' "$work/$game/console.txt" >"$work/$game/got.txt"
  cat >"$work/$game/want.txt" <<'W'
Failed to load sound float.wav: the samples are not integer PCM
Failed to load sound bits24.wav: only 8- or 16-bit mono or stereo samples play
Failed to load sound past.wav: the data chunk runs past the end of the image
Failed to load sound order.wav: the data chunk comes before the format chunk
Failed to load sound odd.wav: the mixer refuses the samples (none, or not a whole number of frames)
Failed to load sound text.wav: not a RIFF/WAVE image
W
  diff -u "$work/$game/want.txt" "$work/$game/got.txt" || { fail "other sound lines"; tail -30 "$work/$game/console.txt"; }
  [ "$(lines "$game")" = "started" ] || fail "the game did not run"
fi

# ---- Damaged compact texture pages: the group's load ends as failed, with a line naming the page -
# texturegroup_load("grp_ext", PREFETCH) in the Create event; the status is printed at frame 1 and at
# the first later frame where the load is no longer under way (the decode runs on a worker, whose pace
# the virtual clock does not set), or at frame 100,000.
game=pages
mkdir -p "$work/$game"
python3 - "$work/$game/page0.png" <<'PY'
import struct, sys, zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
raw = b"".join(b"\0" + b"\x10\x20\x30\xff" * 4 for _ in range(4))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)) +
                              chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
cat >"$work/$game/game.json" <<'J'
{"header": {"game_name": "Pages"}, "bytecode": "code.json",
 "texture_pages": [{"image": "page0.png"}, {"width": 4, "height": 4}],
 "texture_entries": [{"page": 0, "x": 0, "y": 0, "width": 4, "height": 4}, {"page": 1, "x": 0, "y": 0, "width": 4, "height": 4}],
 "texture_groups": [{"name": "Default", "directory": "", "extension": ".kkp", "load_type": 0, "textures": [0]},
                    {"name": "grp_ext", "directory": "", "extension": ".kkp", "load_type": 1, "textures": [1]}],
 "embedded_images": [{"name": "__KK__fallbacktexture", "texture_entry": 0}],
 "objects": [{"name": "obj_a", "events": [{"type": "create", "code": "a_create"}, {"type": "step", "code": "a_step"}]}],
 "rooms": [{"name": "rm", "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_a"}]}],
 "room_order": [0]}
J
# label | prefetch | page file bytes (Python) | the console's page line | statuses at frames 1 and 8
while IFS='|' read -r label prefetch bytes want statuses; do
  [ -n "$label" ] || continue
  cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code a_create
    push.d 0
    pop.v.d global.f
    pushi $prefetch
    push.s "grp_ext"
    call.i texturegroup_load 2
    popz.v
    exit.i
.code a_step$COUNT_FRAME
    push.s "grp_ext"
    call.i texturegroup_get_status 1
    pop.v.v global.s
    push.v global.f
    push.d 1
    set.d.v eq
    bf later
    push.v global.s
    call.i string 1
    call.i log 1
    popz.v
    exit.i
later:
    push.v global.s
    push.d 1
    set.d.v ne
    push.v global.f
    push.d 100000
    set.d.v ge
    or.b.b
    bf going
    push.v global.s
    call.i string 1
    call.i log 1
    popz.v
$END_GAME
going:
    exit.i
S
  python3 -c "import struct, sys; open(sys.argv[1], 'wb').write($bytes)" "$work/$game/grp_ext_0.kkp"
  if make_game "$game"; then
    run_game "$game"
    [ "$code" -eq 0 ] || fail "$label: exit code $code"
    got="$(grep '^Failed to load texture page' "$work/$game/console.txt")"
    [ "$got" = "$want" ] || { fail "$label: page line \"$got\", not \"$want\""; tail -20 "$work/$game/console.txt"; }
    [ "$(lines "$game" | tr '\n' ' ')" = "$statuses " ] || fail "$label: statuses $(lines "$game" | tr '\n' ' ')not $statuses"
   else
    fail "$label: the game did not build"
  fi
done <<'T'
body cut short|1|b"fioq" + struct.pack("<HHI", 4, 4, 0) + b"\xff" * 3|Failed to load texture page grp_ext_0.kkp: its image data is damaged|1 0
bzip2 damaged|1|b"2zoq" + struct.pack("<HHI", 4, 4, 40) + b"BZh9" + b"\0" * 30|Failed to load texture page grp_ext_0.kkp: its image data is damaged|1 0
header only|1|b"fioq"|Failed to load texture page grp_ext_0.kkp: its image data is damaged|1 0
no width, kept in memory|0|b"fioq" + struct.pack("<HHI", 0, 4, 0) + b"\0" * 20|Failed to load texture page grp_ext_0.kkp: its header is damaged|1 0
header only, kept in memory|0|b"fioq"|Failed to load texture page grp_ext_0.kkp: its header is damaged|1 0
sound page|1|b"fioq" + struct.pack("<HHI", 4, 4, 0) + b"\0" * 200||1 3
T

[ "$failures" -eq 0 ] || { echo "$failures runner input check(s) failed"; exit 1; }
echo "runner inputs: ok"
