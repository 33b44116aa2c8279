#!/usr/bin/env bash
# Bytecode games run by kk-runner on the headless host about the state a game keeps and the rules
# of its run: a save, a change and a load bring back every global and instance variable; a
# constructor's statics are one struct, seen through an instance, through static_get and in the
# text form; the collector's thread runs beside the game; the options' window colour reaches the
# window; an error report without debug information; deep and endless recursion; a traced run.
#   runner_state_test.sh <build dir>
set -uo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/runner_lib.sh"

# ---- game_save and game_save_buffer, a change of every variable, the load: the saved values are back
# set_values N: every global and instance variable takes round N's number, text or array.
set_values() {
  cat <<S
    push.d $1
    pop.v.d global.g_num
    push.s "text $1"
    pop.v.s global.g_text
    push.d $1
    push.d $1
    call.i @@NewPFLArray@@ 2
    pop.v.v global.g_list
    push.d $1
    pop.v.d global.g_last
    push.d $1
    pop.v.d self.i_num
    push.s "inst $1"
    pop.v.s self.i_text
S
}
# report NAME SCOPE: prints "NAME value".
report() {
  cat <<S
    push.s "$1 "
    push.v $2.$1
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
S
}
for how in file buffer; do
  game=save_$how
  mkdir -p "$work/$game"
  if [ "$how" = file ]; then
    save='push.s "save.dat"
    call.i game_save 1'
    load='push.s "save.dat"
    call.i game_load 1'
  else
    save='push.v global.saved
    call.i game_save_buffer 1'
    load='push.v global.saved
    call.i game_load_buffer 1'
  fi
  # Frame 1 sets, saves, changes and asks for the load, which happens at the frame's end; byte 0
  # of the buffer "mark" (no save holds a buffer's bytes) says so to frame 2, which prints.
  cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code s_create
    pushi 1
    pushi 1
    pushi 64
    call.i buffer_create 3
    pop.v.v global.mark
    pushi 1
    pushi 1
    pushi 1024
    call.i buffer_create 3
    pop.v.v global.saved
    exit.i
.code s_step
    pushi 1
    pushi 0
    push.v global.mark
    call.i buffer_peek 3
    bt loaded
$(set_values 1)
    $save
    popz.v
$(set_values 2)
    pushi 1
    pushi 1
    pushi 0
    push.v global.mark
    call.i buffer_poke 4
    popz.v
    $load
    popz.v
    exit.i
loaded:
$(for v in g_num g_text g_list g_last; do report $v global; done)
$(for v in i_num i_text; do report $v self; done)
$END_GAME
S
  one_object_manifest "$game" "Save $how" obj_s '[{"type": "create", "code": "s_create"}, {"type": "step", "code": "s_step"}]'
  if play "$game" 0; then
    expect_lines <<'W'
g_num 1
g_text text 1
g_list [ 1,1 ]
g_last 1
i_num 1
i_text inst 1
W
  fi
done

# ---- A constructor with two statics, counted over three new calls: one static struct, which every
# made struct has as prototype, static_get returns and whose toString gives the text form
game=statics
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.script counter_text
    push.s "Counter "
    push.v self.count
    call.i string 1
    add.v.s
    ret.v
.constructor Counter
    break isstaticok
    bt initialised
    push.d 0
    pop.v.d static.count
    push.d 100
    pop.v.d static.total
    push.i counter_text
    call.i @@NullObject@@ 0
    call.i method 2
    pop.v.v static.toString
    break setstatic
initialised:
    push.v static.count
    push.d 1
    add.d.v
    pop.v.v static.count
    push.v static.total
    push.d 10
    add.d.v
    pop.v.v static.total
    exit.i
.code c_create
    push.i Counter
    call.i @@NewPFLObject@@ 1
    pop.v.v global.first
    push.i Counter
    call.i @@NewPFLObject@@ 1
    popz.v
    push.i Counter
    call.i @@NewPFLObject@@ 1
    pop.v.v global.last
$(for who in first last; do cat <<R
    push.s "count through $who "
    push.v global.$who
    push.v stacktop.count
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    push.s "total through $who "
    push.v global.$who
    push.v stacktop.total
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
R
done)
    push.s "static_get count "
    push.i Counter
    call.i static_get 1
    push.v stacktop.count
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    push.s "static_get is the prototype "
    push.v global.last
    call.i static_get 1
    push.i Counter
    call.i static_get 1
    set.v.v eq
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    push.s "text "
    push.v global.last
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
$END_GAME
S
one_object_manifest "$game" Statics obj_c '[{"type": "create", "code": "c_create"}]'
if play "$game" 0; then
  expect_lines <<'W'
count through first 3
total through first 130
count through last 3
total through last 130
static_get count 3
static_get is the prototype 1
text Counter 3
W
fi

# ---- The collector's thread: a game that makes and drops arrays and structs every frame runs with
# a thread named "GC Thread" beside the main one, until it is told to stop (a file in its save
# area) after at least 300 frames; it ends cleanly (a ThreadSanitizer build fails on any race)
game=gc_thread
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code g_create
    push.d 0
    pop.v.d global.frames
    push.s "running"
    call.i log 1
    popz.v
    exit.i
.code g_step
.local i
    push.v global.frames
    push.d 1
    add.d.v
    pop.v.v global.frames
    push.d 0
    pop.v.d local.i
more:
    push.s "an element"
    push.v local.i
    call.i @@NewPFLArray@@ 2
    pop.v.v self.kept
    call.i @@NewObject@@ 0
    pop.v.v self.other
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.v local.i
    push.d 200
    set.d.v lt
    bt more
    push.v global.frames
    push.d 300
    set.d.v lt
    bt done
    push.s "stop"
    call.i file_exists 1
    bf done
    push.s "stopped after 300 frames or more"
    call.i log 1
    popz.v
    call.i game_end 0
    popz.v
done:
    exit.i
S
one_object_manifest "$game" GCThread obj_g '[{"type": "create", "code": "g_create"}, {"type": "step", "code": "g_step"}]'
if make_game "$game"; then
  d="$work/$game"
  mkdir -p "$d/save"
  XDG_DATA_HOME="$d/save" KK_HOST=headless "$build/runner/kk-runner" "$d/game.win" >"$d/console.txt" 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q '^> running' "$d/console.txt" && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  names="$(cat /proc/$pid/task/*/comm 2>/dev/null | sort | tr '\n' '|')"
  case "$names" in *"|GC Thread|"*|"GC Thread|"*) ;; *) fail "no thread named GC Thread in the running game: $names" ;; esac
  mkdir -p "$d/save/GCThread" && touch "$d/save/GCThread/stop"
  for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { fail "the game did not stop"; kill "$pid"; }
  code=0
  wait "$pid" || code=$?
  [ "$code" -eq 0 ] || { fail "exit code $code"; tail -40 "$d/console.txt"; }
  lines "$game" | grep -qx 'stopped after 300 frames or more' || { fail "the game did not run to its end"; tail -20 "$d/console.txt"; }
  ! grep -q "ThreadSanitizer" "$d/console.txt" || { fail "ThreadSanitizer reports"; grep -A30 -m1 ThreadSanitizer "$d/console.txt"; }
else fail "the game did not build"; fi

# ---- The options' window colour reaches the window
game=window_colour
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code w_create
    push.s "window colour "
    call.i window_get_colour 0
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
$END_GAME
S
one_object_manifest "$game" Colour obj_w '[{"type": "create", "code": "w_create"}]'
sed -i 's/^{"header"/{"options": {"window_colour": 255}, "header"/' "$work/$game/game.json"
if play "$game" 0; then
  expect_lines <<'W'
window colour 255
W
  # The start-up trace names the graphics steps.
  trace="$work/$game/trace.txt"
  XDG_DATA_HOME="$work/$game/save" KK_HOST=headless timeout 120 "$build/runner/kk-runner" -debugoutput "$trace" \
    -game "$work/$game/game.win" >/dev/null 2>&1 || fail "the traced run failed"
  for step in "GR_D3D_Init()" "Background_InitTextures()" "Sprite_InitTextures()"; do
    grep -qxF "$step" "$trace" || { fail "the start-up trace lacks $step"; cat "$trace"; }
  done
fi

# ---- A runtime error in code without debug information: the exception's line is -1 and the report
# gives "<unknown source line>" for the text of the line
game=error_line
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code e_create
.local e
    push.i -1
    push.i @caught
    call.i @@try_hook@@ 2
    popz.v
    push.v self.never_set
    popz.v
caught:
    pop.v.v local.e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    push.s "line "
    push.v local.e
    push.v stacktop.line
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    push.s "report: "
    push.v local.e
    push.v stacktop.longMessage
    add.v.s
    call.i log 1
    popz.v
$END_GAME
S
one_object_manifest "$game" ErrorLine obj_e '[{"type": "create", "code": "e_create"}]'
if play "$game" 0; then
  lines "$game" | grep -qx 'line 0' || { fail "the exception's line is not 0 (no line table)"; cat "$work/$game/console.txt"; }
  grep -qF ' at e_create (line -1) - <unknown source line>' "$work/$game/console.txt" || { fail "the report does not give the unknown source line"; cat "$work/$game/console.txt"; }
fi

# ---- The same error uncaught ends the game with exit code 1; its report reaches the console once,
# in the "ERROR!!! :: " line (the Code Error box is logged by its size)
game=error_uncaught
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
.code e_create
    push.v self.never_set
    popz.v
$END_GAME
S
one_object_manifest "$game" ErrorUncaught obj_e '[{"type": "create", "code": "e_create"}]'
if play "$game" 1; then
  n=$(grep -c 'not set before reading it' "$work/$game/console.txt")
  [ "$n" -eq 1 ] || { fail "the report is printed $n times"; cat "$work/$game/console.txt"; }
  grep -qF 'ERROR!!! :: ####' "$work/$game/console.txt" || { fail "no ERROR!!! report"; cat "$work/$game/console.txt"; }
  grep -qE '^Message box "Code Error" \([0-9]+ lines\) -> Abort$' "$work/$game/console.txt" || { fail "the box is not logged"; cat "$work/$game/console.txt"; }
fi

# ---- Recursion: 20,000 nested script calls work; a recursion without end uses the value stack up
# and ends the game with exit code 1 and the "Stack overflow..." box
game=recursion
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.script scr_sum
.args 1
    push.v arg.argument0
    push.d 0
    set.d.v le
    bf deeper
    push.d 0
    ret.d
deeper:
    push.v arg.argument0
    push.d 1
    sub.d.v
    call.i scr_sum 1
    push.v arg.argument0
    add.v.v
    ret.v
.script scr_forever
    call.i scr_forever 0
    ret.v
.code r_create
    push.s "sum "
    push.d 20000
    call.i scr_sum 1
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    call.i scr_forever 0
    popz.v
    push.s "not reached"
    call.i log 1
    popz.v
    exit.i
S
one_object_manifest "$game" Recursion obj_r '[{"type": "create", "code": "r_create"}]'
if play "$game" 1; then
  expect_lines <<'W'
sum 200010000
W
  grep -qF 'Stack Overflow detected!!! exiting...' "$work/$game/console.txt" || { fail "no overflow line"; tail -20 "$work/$game/console.txt"; }
  grep -qF 'Stack overflow...' "$work/$game/console.txt" || { fail "no overflow box"; tail -20 "$work/$game/console.txt"; }
fi

# ---- Recursion through a built-in: script_execute runs each level in an activation of its own
# on the native stack; without end it ends the game with exit code 1 and the "Stack overflow..."
# box before that stack runs out (a fault would end it by a signal, with no box)
game=native_recursion
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.script scr_deeper
.args 1
    push.v arg.argument0
    push.d 1
    add.d.v
    push.i scr_deeper
    call.i script_execute 2
    ret.v
.code n_create
    push.s "deep"
    call.i log 1
    popz.v
    push.d 0
    call.i scr_deeper 1
    popz.v
    push.s "not reached"
    call.i log 1
    popz.v
    exit.i
S
one_object_manifest "$game" NativeRecursion obj_n '[{"type": "create", "code": "n_create"}]'
if play "$game" 1; then
  expect_lines <<'W'
deep
W
  grep -qF 'Stack Overflow detected!!! exiting...' "$work/$game/console.txt" || { fail "no overflow line"; tail -20 "$work/$game/console.txt"; }
  grep -qF 'Message box "Stack overflow...": scr_deeper' "$work/$game/console.txt" || { fail "no overflow box naming the script"; tail -20 "$work/$game/console.txt"; }
fi

# ---- The start-up: the allocator's pools are on before the game runs (free pool elements show as
# free memory), the temporary folder is the one the environment names, and the circle precision
# starts at 24
game=startup
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code s_create
    push.d 1
    push.s "DumpMemory"
    call.i debug_event 2
    pop.v.v global.mem
    push.s "free "
    push.s "free"
    push.v global.mem
    call.i variable_struct_get 2
    push.d 0
    set.d.v gt
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    push.s "temp "
    push.v builtin.temp_directory
    add.v.s
    call.i log 1
    popz.v
    push.s "circle "
    call.i draw_get_circle_precision 0
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
$END_GAME
S
one_object_manifest "$game" Startup obj_s '[{"type": "create", "code": "s_create"}]'
mkdir -p "$work/$game/tmp"
if make_game "$game"; then
  TMPDIR="$work/$game/tmp" run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code, not 0"
  expect_lines <<W
free 1
temp $work/$game/tmp\\
circle 24
W
fi

# ---- -vmtrace: a Create event that makes 300,000 short-lived arrays runs to its end with every
# instruction traced, and the trace lines stand between the game's own lines in the order the
# instructions ran (they are written in blocks, not one by one)
game=vmtrace
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code t_create
.local i, a
    push.s "before"
    call.i log 1
    popz.v
    push.d 0
    pop.v.d local.i
more:
    pushi 4
    call.i array_create 1
    pop.v.v local.a
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.v local.i
    push.d 300000
    set.d.v lt
    bt more
    push.s "after"
    call.i log 1
    popz.v
$END_GAME
S
one_object_manifest "$game" Trace obj_t '[{"type": "create", "code": "t_create"}]'
if make_game "$game"; then
  run_game "$game" -vmtrace
  [ "$code" -eq 0 ] || fail "exit code $code, not 0"
  expect_lines <<'W'
before
after
W
  # Each round of the loop traces its array_create call, and each one stands between the two lines.
  calls=$(sed -n '/^> before$/,/^> after$/p' "$work/$game/console.txt" | grep -c '^t_create [0-9]*: DoCall$')
  [ "$calls" -ge 300000 ] || fail "$calls traced calls between the game's lines, not 300000 or more"
fi

[ "$failures" -eq 0 ] || { echo "$failures runner state check(s) failed"; exit 1; }
echo "runner state games: ok"
