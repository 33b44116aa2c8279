#!/usr/bin/env bash
# Sound time on the headless host is game time: a one-second sound started in a 60-frame-a-second
# room plays through frame 55 and has ended by frame 65, whatever the machine's speed, because
# the silent device mixes in the frame and nothing of the audio moves the virtual clock.
#   runner_audio_test.sh <build dir>
set -uo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap '[ -n "${KK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

python3 - "$work/beep.wav" <<'PY'
import math, struct, sys
rate = 48000
frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate))) for i in range(rate))
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(frames)) + frames)
PY
cat >"$work/game.s" <<'S'
.code a_create
    pushi 0                      ; audio_play_sound(snd_beep, 0, false)
    pushi 0
    push.s "snd_beep"
    call.i asset_get_index 1
    call.i audio_play_sound 3
    pop.v.v global.voice
    push.d 0
    pop.v.d global.frames
    exit.i
.code a_step
    push.v global.frames
    push.d 1
    add.d.v
    pop.v.v global.frames
    push.v global.frames
    push.d 5
    mod.d.v
    push.d 0
    set.d.v eq
    bf quiet
    push.s "> frame "
    push.v global.frames
    call.i string 1
    add.v.s
    push.s " playing "
    add.s.v
    push.v global.voice
    call.i audio_is_playing 1
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
quiet:
    push.v global.frames
    push.d 90
    set.d.v eq
    bf going
    call.i game_end 0
    popz.v
going:
    exit.i
S
cat >"$work/game.json" <<'J'
{"header": {"game_name": "Beep", "fps": 60}, "bytecode": "code.json",
 "options": {"flags": 536871444},
 "audio_groups": ["audiogroup_default"],
 "sounds": [{"name": "snd_beep", "file": "beep.wav", "data": "beep.wav"}],
 "objects": [{"name": "obj_a", "events": [{"type": "create", "code": "a_create"}, {"type": "step", "code": "a_step"}]}],
 "rooms": [{"name": "rm", "speed": 60, "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_a"}]}],
 "room_order": [0]}
J
"$build/tools/assembler/kkasm" "$work/game.s" -o "$work/code.json" || exit 1
"$build/tools/datafile/datafile" build "$work/game.json" -o "$work/game.win" || exit 1
code=0
XDG_DATA_HOME="$work/save" KK_HOST=headless SDL_AUDIODRIVER=dummy timeout 120 "$build/runner/kk-runner" "$work/game.win" \
  >"$work/console.txt" 2>&1 || code=$?
[ "$code" -eq 0 ] || { echo "kk-runner exited $code"; cat "$work/console.txt"; exit 1; }
# Frame 60 is the second's edge: the device mixes in blocks of a thirtieth of a second.
sed -n 's/^> //p' "$work/console.txt" | grep -v '^frame 60 ' >"$work/got.txt"
cat >"$work/want.txt" <<'W'
frame 5 playing 1
frame 10 playing 1
frame 15 playing 1
frame 20 playing 1
frame 25 playing 1
frame 30 playing 1
frame 35 playing 1
frame 40 playing 1
frame 45 playing 1
frame 50 playing 1
frame 55 playing 1
frame 65 playing 0
frame 70 playing 0
frame 75 playing 0
frame 80 playing 0
frame 85 playing 0
frame 90 playing 0
W
if ! diff -u "$work/want.txt" "$work/got.txt"; then
  echo "the one-second sound did not play for one second of frames:"
  tail -40 "$work/console.txt"
  exit 1
fi
echo "a one-second sound plays for one second of game frames headless"
