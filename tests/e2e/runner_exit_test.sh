#!/usr/bin/env bash
# How the two programs end, as a script that runs them sees it: a game file that cannot be loaded
# (truncated, empty, random bytes, calling a function the runtime lacks), prepared (a script
# without code) or found exits 1; a game file missing from its folder is read from the save
# area; without a game file one is asked for with the open-file dialog (answered from the input
# script), and -headless exits 1;
# SIGINT, SIGTERM and SIGHUP end a running game in order, headless and in a window (Game End
# runs, its open file is written, exit code 0) and a second signal ends it at once; without a display a windowed run
# says so and exits 1 (run.sh too, before it builds); -help lists the options and exits 0.
#   runner_exit_test.sh <build dir> <source dir>
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
src="$(cd "${2:-$here/../..}" && pwd)"
. "$here/lib.sh"
work="$(mktemp -d)"
xpid=""
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; [ -n "${KK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
runner="$build/runner/kk-runner"
hello="$build/examples/hello/hello.win"
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
[ -f "$hello" ] || { echo "no example game at $hello"; exit 1; }

# run NAME ARGS...: the runner on the headless host; console in $work/NAME.txt, exit code in $code.
run() {
  local name="$1"; shift
  code=0
  XDG_DATA_HOME="$work/save" KK_HOST=headless timeout 120 "$runner" "$@" >"$work/$name.txt" 2>&1 || code=$?
}
expect() {   # expect CODE TEXT: the last run exited CODE and printed TEXT
  [ "$code" -eq "$1" ] || fail "exit code $code, not $1"
  grep -qF -- "$2" "$work/$case.txt" || { fail "no \"$2\" in its output:"; tail -20 "$work/$case.txt"; }
}

# ---- Game files that cannot be loaded
size=$(stat -c %s "$hello")
head -c $((size / 2)) "$hello" >"$work/truncated.win"
: >"$work/empty.win"
python3 -c 'import random, sys; r = random.Random(69); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(4096)))' >"$work/random.win"
mkdir -p "$work/unknown"
cat >"$work/unknown/game.s" <<'S'
.code a_create
    call.i no_such_function 0
    popz.v
    exit.i
S
cat >"$work/unknown/game.json" <<'J'
{"header": {"game_name": "Unknown"}, "bytecode": "code.json",
 "objects": [{"name": "obj_a", "events": [{"type": "create", "code": "a_create"}]}],
 "rooms": [{"name": "rm", "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_a"}]}],
 "room_order": [0]}
J
"$build/tools/assembler/kkasm" "$work/unknown/game.s" -o "$work/unknown/code.json" >"$work/unknown/build.txt" 2>&1 &&
  "$build/tools/datafile/datafile" build "$work/unknown/game.json" -o "$work/unknown.win" --allow-unknown-functions >>"$work/unknown/build.txt" 2>&1 ||
  { case=unknown; fail "the game calling an unknown function was not built:"; cat "$work/unknown/build.txt"; }
for case in truncated empty random unknown; do
  run "$case" "$work/$case.win"
  expect 1 "Failed to load the game"
done
# ---- A game that loads but cannot be prepared: its script has no code to be bound to (the code,
# function and variable chunks of a built game turned into chunks nobody reads). The preparation
# stops with the compilation error in its box and the game exits 1 without starting.
mkdir -p "$work/unprepared"
cat >"$work/unprepared/game.s" <<'S'
.script scr_a
    push.d 1
    ret.d
.code a_create
    call.i scr_a 0
    popz.v
    exit.i
S
sed 's/"Unknown"/"Unprepared"/' "$work/unknown/game.json" >"$work/unprepared/game.json"
"$build/tools/assembler/kkasm" "$work/unprepared/game.s" -o "$work/unprepared/code.json" >"$work/unprepared/build.txt" 2>&1 &&
  "$build/tools/datafile/datafile" build "$work/unprepared/game.json" -o "$work/unprepared/built.win" >>"$work/unprepared/build.txt" 2>&1 &&
  python3 - "$work/unprepared/built.win" "$work/unprepared.win" <<'P' || { case=unprepared; fail "the unprepared game was not built:"; cat "$work/unprepared/build.txt"; }
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
at = 8
while at < len(d):
    tag, n = bytes(d[at:at + 4]), struct.unpack_from('<I', d, at + 4)[0]
    if tag in (b'CODE', b'FUNC', b'VARI'):
        d[at:at + 4] = b'DAFL'
    at += 8 + n
open(sys.argv[2], 'wb').write(d)
P
case=unprepared
run "$case" "$work/$case.win"
expect 1 'Message box "Code Error"'
expect 1 "COMPILATION ERROR in Script: scr_a"
grep -qF "Entering main loop" "$work/$case.txt" && fail "the game started"

# ---- A game without a room to start in (written with the builder's --no-rooms, which it otherwise
# refuses): the runner says so and exits 1 at once, headless as in a window, instead of running
# nothing for ever
mkdir -p "$work/roomless"
printf '{"header": {"game_name": "Roomless"}}' >"$work/roomless/none.json"
printf '{"header": {"game_name": "Roomless"}, "rooms": [{"name": "rm"}], "room_order": [3]}' >"$work/roomless/missing.json"
for case in roomless_none roomless_missing; do
  m="$work/roomless/${case#roomless_}.json"
  "$build/tools/datafile/datafile" build "$m" -o "$work/$case.win" --no-rooms \
    >"$work/roomless/build.txt" 2>&1 || { fail "not built:"; cat "$work/roomless/build.txt"; continue; }
  run "$case" "$work/$case.win"
  expect 1 "Failed to load the game"
  grep -qF "Entering main loop" "$work/$case.txt" && fail "the game started"
done
case=roomless_none
expect 1 "The game has no room to start in: its room order is empty"
case=roomless_missing
expect 1 "The game has no room to start in: its first room (3) is not in the file"

case=missing
run "$case" "$work/no-such-game.win"
expect 1 "Unable to find game!!: $work/no-such-game.win"
grep -qF "file dialog" "$work/$case.txt" && fail "a named game file that is missing was asked for"

# ---- A game file missing from its folder is read under its name from the save area, which before
# a game names its own is the user's data folder itself
case=save_area
mkdir -p "$work/save"
cp "$hello" "$work/save/stored.win"
run "$case" "$work/gone/stored.win" -debugoutput "$work/$case.trace"
expect 0 "game over after 10 frames"
grep -qF "not in bundle" "$work/$case.trace" && grep -qF "RunnerLoadGame() - $work/save/stored.win" "$work/$case.trace" ||
  { fail "the trace does not say where the game was read:"; cat "$work/$case.trace"; }

# ---- Without a game file (none named, none beside the program) one is asked for with the
# open-file dialog, answered by the input script; cancelled, or with -headless, the program ends
# with exit code 1 and nothing to report
mkdir -p "$work/bin"
cp "$runner" "$work/bin/kk-runner"
case=picked
printf 'frame 0 answer "%s"\nframe 30 mousemove 1 1\n' "$hello" >"$work/pick.txt"
code=0
XDG_DATA_HOME="$work/save" KK_HOST=headless KK_HOST_SCRIPT="$work/pick.txt" timeout 120 "$work/bin/kk-runner" \
  >"$work/$case.txt" 2>&1 || code=$?
expect 0 "Open file dialog"
expect 0 "game over after 10 frames"
for case in picker_cancelled no_game_headless; do
  option=""
  [ "$case" = no_game_headless ] && option=-headless
  code=0
  XDG_DATA_HOME="$work/save" KK_HOST=headless timeout 120 "$work/bin/kk-runner" $option >"$work/$case.txt" 2>&1 || code=$?
  [ "$code" -eq 1 ] || fail "exit code $code, not 1"
  grep -qE "Unable to find game|Message box" "$work/$case.txt" && { fail "the missing game was reported:"; cat "$work/$case.txt"; }
done
grep -qF "Open file dialog" "$work/picker_cancelled.txt" || fail "the file was not asked for"
grep -qF "file dialog" "$work/no_game_headless.txt" && fail "-headless asked for the file"

# ---- Signals: a game that runs until it is told to stop, writing a file in Game End
mkdir -p "$work/endless"
cat >"$work/endless/game.s" <<'S'
.code a_create
    push.s "ended.txt"
    call.i file_text_open_write 1
    pop.v.v global.file
    push.d 0
    pop.v.d global.frames
    push.d 0
    pop.v.d global.hang
    exit.i
.code a_step
    push.v global.frames
    push.d 1
    add.d.v
    pop.v.v global.frames
    push.v global.frames
    push.d 2
    set.d.v eq
    bf done
    push.s "> running"
    call.i show_debug_message 1
    popz.v
done:
    exit.i
.code a_game_end
    push.s "Game End ran"
    push.v global.file
    call.i file_text_write_string 2
    popz.v
    push.s "> game end"
    call.i show_debug_message 1
    popz.v
    push.v global.hang
    push.d 1
    set.d.v eq
    bf over
forever:
    b forever
over:
    exit.i
.code a_hang
    push.d 1
    pop.v.d global.hang
    exit.i
S
manifest() {   # manifest EXTRA_EVENT: the endless game, with one more event
  cat <<J
{"header": {"game_name": "Endless"}, "bytecode": "code.json",
 "objects": [{"name": "obj_a", "events": [{"type": "create", "code": "a_create"}, {"type": "step", "code": "a_step"},
                                          {"type": "other", "subtype": 3, "code": "a_game_end"}$1]}],
 "rooms": [{"name": "rm", "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_a"}]}],
 "room_order": [0]}
J
}
"$build/tools/assembler/kkasm" "$work/endless/game.s" -o "$work/endless/code.json" || exit 1
manifest "" >"$work/endless/game.json"
"$build/tools/datafile/datafile" build "$work/endless/game.json" -o "$work/endless.win" || exit 1
# Game End hangs when the Begin Step event has set global.hang: the second signal must end it.
manifest ', {"type": "step", "subtype": 1, "code": "a_hang"}' >"$work/endless/hang.json"
"$build/tools/datafile/datafile" build "$work/endless/hang.json" -o "$work/hang.win" || exit 1

# wait_for FILE TEXT: until the running program has printed TEXT (at most two minutes).
wait_for() {
  local i
  for i in $(seq 1200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# start GAME NAME: the runner in the background ($pid), with the three signals at their default
# action whatever this shell was started with (a background job ignores SIGINT).
# $host: the host's environment (the headless one, or a window on $DISPLAY).
host="KK_HOST=headless"
start() {
  env -u KK_HOST -u KK_HOST_SCRIPT $host XDG_DATA_HOME="$work/save" python3 -c '
import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(s, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$runner" "$1" >"$work/$2.txt" 2>&1 &
  pid=$!
}
# finish: waits for the signalled runner (at most two minutes, then it is killed); its exit code in $code.
finish() {
  local i
  for i in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { fail "the program did not end"; kill -KILL "$pid"; }
  code=0
  wait "$pid" || code=$?
}
for sig in INT TERM HUP; do
  case="signal_$sig"
  rm -rf "$work/save"
  start "$work/endless.win" "$case"
  wait_for "$work/$case.txt" "> running" || fail "the game did not start"
  kill -s "$sig" "$pid"
  finish
  expect 0 "> game end"
  got="$(cat "$work/save/Endless/ended.txt" 2>/dev/null)"
  [ "$got" = "Game End ran" ] || fail "the file written in Game End holds \"$got\""
done
# In a window, under an X server of its own when there is one.
if command -v Xvfb >/dev/null && start_xvfb "$work"; then
  host="SDL_VIDEODRIVER=x11"
  case=signal_window
  rm -rf "$work/save"
  start "$work/endless.win" "$case"
  wait_for "$work/$case.txt" "> running" || fail "the game did not start"
  kill -s TERM "$pid"
  finish
  expect 0 "> game end"
  got="$(cat "$work/save/Endless/ended.txt" 2>/dev/null)"
  [ "$got" = "Game End ran" ] || fail "the file written in Game End holds \"$got\""
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  xpid=""
  host="KK_HOST=headless"
fi
case=second_signal
start "$work/hang.win" "$case"
wait_for "$work/$case.txt" "> running" || fail "the game did not start"
kill -s TERM "$pid"
wait_for "$work/$case.txt" "> game end" || fail "Game End did not start"
kill -s TERM "$pid"
finish
[ "$code" -eq $((128 + 15)) ] || fail "the second SIGTERM did not end the program at once (exit code $code)"

# ---- No display: both programs and run.sh say so and exit 1
for path in runner/kk-runner Win32/map-creator; do
  program="${path#*/}"
  case="no_display_$program"
  [ -x "$build/$path" ] || continue
  code=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u KK_HOST -u KK_HOST_SCRIPT -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR XDG_DATA_HOME="$work/save" \
    timeout 120 "$build/$path" -game "$hello" >"$work/$case.txt" 2>&1 || code=$?
  expect 1 "$program: no display"
  expect 1 "-headless or KK_HOST=headless"
  # No library's own line about a display that cannot be there (a Wayland one without its folder).
  grep -qF "XDG_RUNTIME_DIR" "$work/$case.txt" && { fail "a stray line:"; cat "$work/$case.txt"; }
done
case=no_display_run_sh
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u KK_HOST timeout 60 bash "$src/run.sh" >"$work/$case.txt" 2>&1 || code=$?
expect 1 "run.sh: no display"
grep -q "deps:\|Building\|ninja" "$work/$case.txt" && fail "run.sh went on to install or build"
# -headless without a display runs (and, with no main loop, ends at once).
case=no_display_headless
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u KK_HOST -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR XDG_DATA_HOME="$work/save" timeout 120 "$runner" "$hello" -headless \
  >"$work/$case.txt" 2>&1 || code=$?
expect 0 "hello from the counter"
grep -qF "XDG_RUNTIME_DIR" "$work/$case.txt" && { fail "a stray line:"; cat "$work/$case.txt"; }

# ---- -device names a device the runtime has, gl or soft: another value, or none, ends both
# programs at once with the choices named, before any device is tried
for path in runner/kk-runner Win32/map-creator; do
  program="${path#*/}"
  [ -x "$build/$path" ] || continue
  for value in vulkan "" -headless; do
    case="device_${program}_${value:-none}"
    code=0
    if [ -n "$value" ]; then
      XDG_DATA_HOME="$work/save" KK_HOST=headless timeout 120 "$build/$path" -game "$hello" -device "$value" >"$work/$case.txt" 2>&1 || code=$?
    else
      XDG_DATA_HOME="$work/save" KK_HOST=headless timeout 120 "$build/$path" -game "$hello" -device >"$work/$case.txt" 2>&1 || code=$?
    fi
    expect 1 "gl or soft"
    grep -qE "No hardware device|Entering main loop|hello from the counter" "$work/$case.txt" && { fail "the program went on:"; cat "$work/$case.txt"; }
  done
  case="device_${program}_vulkan"
  expect 1 "$program: -device vulkan: no such device; the choices are gl or soft"
  case="device_${program}_none"
  expect 1 "$program: -device needs a value: gl or soft"
done
case=device_soft
code=0
XDG_DATA_HOME="$work/save" KK_HOST=headless timeout 120 "$runner" "$hello" -device soft >"$work/$case.txt" 2>&1 || code=$?
expect 0 "game over after 10 frames"

# ---- -help
for flag in -help -h --help; do
  case="help$flag"
  code=0
  "$runner" "$flag" >"$work/$case.txt" 2>&1 || code=$?
  expect 0 "usage: kk-runner"
  expect 0 "-game <value>"
  expect 0 "the game data file"
  expect 0 "-debugoutput <value>"
  expect 0 "-profiledump <file> <seconds>"
  expect 0 "-device <value>"
done

# ---- An option the runtime does not know is named on standard error; the game still runs.
case=unknown_option
code=0
KK_HOST=headless XDG_DATA_HOME="$work/save" timeout 120 "$runner" "$hello" -headles -game2 x -output "$work/out.txt" \
  >"$work/$case.txt" 2>&1 || code=$?
expect 0 "kk-runner: unknown option -headles"
expect 0 "kk-runner: unknown option -game2"
grep -q "unknown option -output\|unknown option x" "$work/$case.txt" && fail "a known option or a value was named as unknown"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "failed loads, missing games, signals, no display and -help end the programs as they should"
