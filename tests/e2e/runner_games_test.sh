#!/usr/bin/env bash
# Small bytecode games run by kk-runner on the headless host, each written as assembly and a
# manifest, built with kkasm and datafile as a user would, and judged by the console lines they
# print and the program's exit code: the frame's event order, alarms, instances made and destroyed
# during a step, with/other, rooms with persistence, game_restart, game_end, and script errors
# caught and uncaught.
#   runner_games_test.sh <build dir>
set -uo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/runner_lib.sh"

# ---- The frame's event order, alarms, an instance made and one destroyed during a step, with/other
game=order
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code a_create
    push.d 0
    pop.v.d global.f
    push.d 7
    pop.v.d self.tag
    push.d 1
    pushi 0
    pop.v.d self.alarm[]
    push.s "create a"
    call.i log 1
    popz.v
    exit.i
.code a_begin
    push.s "begin "
    push.v global.f
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    exit.i
.code a_alarm
    push.s "alarm a"
    call.i log 1
    popz.v
    exit.i
.code a_step
    push.v global.f
    push.d 1
    add.d.v
    pop.v.v global.f
    push.s "step a"
    call.i log 1
    popz.v
    push.v global.f
    push.d 1
    set.d.v eq
    bf not_one
    pushi 1
    pushi 0
    pushi 0
    pushi 0
    call.i instance_create_depth 4
    popz.v
not_one:
    push.v global.f
    push.d 2
    set.d.v eq
    bf not_two
    pushi 1
    pushenv wdone
wbody:
    push.s "with b, other tag "
    push.v other.tag
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
wdone:
    popenv wbody
not_two:
    push.v global.f
    push.d 3
    set.d.v eq
    bf done
    call.i game_end 0
    popz.v
done:
    exit.i
.code a_end
    push.s "end a"
    call.i log 1
    popz.v
    exit.i
.code a_draw
    push.s "draw a"
    call.i log 1
    popz.v
    exit.i
.code a_gameend
    push.s "game end a"
    call.i log 1
    popz.v
    exit.i
.code b_create
    push.s "create b"
    call.i log 1
    popz.v
    exit.i
.code b_step
    push.s "step b"
    call.i log 1
    popz.v
    call.i instance_destroy 0
    popz.v
    exit.i
.code b_end
    push.s "end b"
    call.i log 1
    popz.v
    exit.i
.code b_destroy
    push.s "destroy b"
    call.i log 1
    popz.v
    exit.i
S
cat >"$work/$game/game.json" <<'J'
{"header": {"game_name": "Order"}, "bytecode": "code.json",
 "objects": [
  {"name": "obj_a", "events": [
    {"type": "create", "code": "a_create"}, {"type": "step", "subtype": 1, "code": "a_begin"},
    {"type": "alarm", "subtype": 0, "code": "a_alarm"}, {"type": "step", "code": "a_step"},
    {"type": "step", "subtype": 2, "code": "a_end"}, {"type": "draw", "code": "a_draw"},
    {"type": "other", "subtype": 3, "code": "a_gameend"}]},
  {"name": "obj_b", "events": [
    {"type": "create", "code": "b_create"}, {"type": "step", "code": "b_step"},
    {"type": "step", "subtype": 2, "code": "b_end"}, {"type": "destroy", "code": "b_destroy"}]}],
 "rooms": [{"name": "rm", "width": 64, "height": 64, "views_enabled": false,
            "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_a"}]}],
 "room_order": [0]}
J
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
create a
begin 0
alarm a
step a
create b
end a
end b
draw a
begin 1
step a
with b, other tag 7
step b
destroy b
end a
draw a
begin 2
step a
game end a
W
else fail "the game did not build"; fi

# ---- Rooms: a persistent instance carried between rooms, a persistent room kept, game_restart
# (the restarted game reads a global in its first step), game_end
game=rooms
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code p_create
    push.s "t"
    call.i variable_global_exists 1
    bt made
    push.d 0
    pop.v.d global.t
made:
    push.s "create p"
    call.i log 1
    popz.v
    exit.i
.code p_gamestart
    push.s "game start"
    call.i log 1
    popz.v
    exit.i
.code p_roomstart
    push.s "room start "
    push.v builtin.room
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    exit.i
.code p_step
    push.v global.t
    push.d 1
    add.d.v
    pop.v.v global.t
    push.v global.t
    push.d 1
    set.d.v eq
    push.v global.t
    push.d 5
    set.d.v eq
    or.b.b
    bf not_to_two
    pushi 1
    call.i room_goto 1
    popz.v
not_to_two:
    push.v global.t
    push.d 3
    set.d.v eq
    bf not_to_one
    pushi 0
    call.i room_goto 1
    popz.v
not_to_one:
    push.v global.t
    push.d 7
    set.d.v eq
    bf not_restart
    push.s "restart"
    call.i log 1
    popz.v
    call.i game_restart 0
    popz.v
not_restart:
    push.v global.t
    push.d 9
    set.d.v eq
    bf done
    push.s "first step after the restart read t = "
    push.v global.t
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    call.i game_end 0
    popz.v
done:
    exit.i
.code p_gameend
    push.s "game end"
    call.i log 1
    popz.v
    exit.i
.code r_create
    push.d 0
    pop.v.d self.n
    push.s "create r"
    call.i log 1
    popz.v
    exit.i
.code r_step
    push.v self.n
    push.d 1
    add.d.v
    pop.v.v self.n
    exit.i
.code r_roomstart
    push.s "r kept n = "
    push.v self.n
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    exit.i
S
cat >"$work/$game/game.json" <<'J'
{"header": {"game_name": "Rooms"}, "bytecode": "code.json",
 "objects": [
  {"name": "obj_p", "persistent": true, "events": [
    {"type": "create", "code": "p_create"}, {"type": "other", "subtype": 2, "code": "p_gamestart"},
    {"type": "other", "subtype": 4, "code": "p_roomstart"}, {"type": "step", "code": "p_step"},
    {"type": "other", "subtype": 3, "code": "p_gameend"}]},
  {"name": "obj_r", "events": [
    {"type": "create", "code": "r_create"}, {"type": "step", "code": "r_step"},
    {"type": "other", "subtype": 4, "code": "r_roomstart"}]}],
 "rooms": [
  {"name": "rm_one", "width": 64, "height": 64,
   "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
   "instances": [{"id": 100001, "object": "obj_p"}]},
  {"name": "rm_two", "width": 64, "height": 64, "persistent": true,
   "layers": [{"name": "Instances", "type": "instances", "instances": [100002]}],
   "instances": [{"id": 100002, "object": "obj_r"}]}],
 "room_order": [0, 1]}
J
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  # t=1 -> rm_two, where r (placed first) gets Room Start before the carried p; r counts frame 2
  # (in frame 3 p's room_goto cuts the step short before r's turn); t=3 -> rm_one; t=5 -> back to
  # the kept rm_two, where r kept its count and runs no Create; t=7 restarts: the carried p is
  # gone and a new p starts the first room; the global t lives on; t=9 ends.
  expect_lines <<'W'
create p
game start
room start 0
create r
r kept n = 0
room start 1
room start 0
r kept n = 1
room start 1
restart
game end
create p
game start
room start 0
first step after the restart read t = 9
game end
W
else fail "the game did not build"; fi

# ---- A script error caught: a thrown string and a runtime error, both caught by try blocks
game=caught
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code c_create
.local e
    push.i -1
    push.i @caught_throw
    call.i @@try_hook@@ 2
    popz.v
    push.s "boom"
    call.i @@throw@@ 1
    popz.v
caught_throw:
    pop.v.v local.e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    push.s "caught "
    push.v local.e
    add.v.s
    call.i log 1
    popz.v
    push.i -1
    push.i @caught_error
    call.i @@try_hook@@ 2
    popz.v
    push.v self.never_set
    popz.v
    push.s "not reached"
    call.i log 1
    popz.v
caught_error:
    pop.v.v local.e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    push.s "caught runtime error in "
    push.v local.e
    push.v stacktop.script
    add.v.s
    call.i log 1
    popz.v
    push.s "its line without a line table: "
    push.v local.e
    push.v stacktop.line
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    call.i game_end 0
    popz.v
    exit.i
S
one_object_manifest "$game" Caught obj_c '[{"type": "create", "code": "c_create"}]'
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
caught boom
caught runtime error in c_create
its line without a line table: 0
W
else fail "the game did not build"; fi

# ---- Uncaught: a runtime error in a step ends the game with the report and exit code 1; a thrown
# number reaches the same report as "Unable to find a handler for exception"
game=uncaught_error
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code u_step
    push.s "reading"
    call.i log 1
    popz.v
    push.v self.never_set
    popz.v
    push.s "not reached"
    call.i log 1
    popz.v
    exit.i
S
one_object_manifest "$game" Uncaught obj_u '[{"type": "step", "code": "u_step"}]'
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 1 ] || fail "exit code $code, not 1"
  expect_lines <<'W'
reading
W
  c="$work/$game/console.txt"
  grep -qF 'never_set' "$c" || fail "the report does not name the variable"
  grep -qF 'obj_u' "$c" || fail "the report does not name the object"
  grep -qE '^u_step \(line [0-9-]+\)$|at u_step' "$c" || fail "the report does not name the code entry"
else fail "the game did not build"; fi

game=uncaught_throw
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
.code t_create
    push.d 42
    call.i @@throw@@ 1
    popz.v
    exit.i
S
one_object_manifest "$game" Thrown obj_t '[{"type": "create", "code": "t_create"}]'
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 1 ] || fail "exit code $code, not 1"
  grep -qF 'Unable to find a handler for exception 42' "$work/$game/console.txt" || { fail "no handler report"; cat "$work/$game/console.txt"; }
else fail "the game did not build"; fi

# ---- The unhandled-exception handler decides the exit code (and receives the exception struct)
game=handler
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.script on_unhandled
.args 1
    push.s "handler got "
    push.v arg.argument0
    push.v stacktop.message
    add.v.s
    call.i log 1
    popz.v
    push.d 3
    ret.d
.code h_create
    push.i 100001
    call.i exception_unhandled_handler 1
    pop.v.v global.previous         ; unset the first time
    push.v self.never_set
    popz.v
    exit.i
S
one_object_manifest "$game" Handler obj_h '[{"type": "create", "code": "h_create"}]'
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 3 ] || fail "exit code $code, not 3"
  lines "$game" | grep -q '^handler got .*never_set' || { fail "the handler did not get the exception struct"; cat "$work/$game/console.txt"; }
else fail "the game did not build"; fi

# Scripts of the games below: say(value, text) prints "> text" followed by the value (a call
# pushes its last argument first, so the text goes first and the value on top); count() adds one
# to global.n (0 before the first call) and gives the new count; end_at(n) ends the game when the
# count is n.
COUNT_SCRIPTS='
.script say
.args 2
    push.v arg.argument1
    push.v arg.argument0
    call.i string 1
    add.v.v
    call.i log 1
    popz.v
    exit.i
.script count
    push.s "n"
    call.i variable_global_exists 1
    bt counting
    push.d 0
    pop.v.d global.n
counting:
    push.v global.n
    push.d 1
    add.d.v
    pop.v.v global.n
    push.v global.n
    ret.v
.script end_at
.args 1
    push.v global.n
    push.v arg.argument0
    set.v.v eq
    bf not_yet
    call.i game_end 0
    popz.v
not_yet:
    exit.i
'

# ---- instance_copy: the copy joins its object's lists, so it is counted, gets alarms and steps
game=copy
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
$COUNT_SCRIPTS
.script log_id
.args 1
    push.v arg.argument0
    push.v self.id
    call.i real 1
    call.i say 2
    popz.v
    exit.i
.code a_create
    push.s "create "
    call.i log_id 1
    popz.v
    exit.i
.code a_alarm
    push.s "alarm "
    call.i log_id 1
    popz.v
    exit.i
.code a_step
    push.s "step "
    call.i log_id 1
    popz.v
    exit.i
.code ctl_step
    call.i count 0
    popz.v
    push.d 3
    call.i end_at 1
    popz.v
    push.v global.n
    push.d 1
    set.d.v eq
    bf done
    push.i 100002
    pushenv wdone
wbody:
    push.d 1
    pushi 0
    pop.v.d self.alarm[]
    pushi 1
    call.i instance_copy 1
    popz.v
wdone:
    popenv wbody
    push.s "number "
    pushi 0
    call.i instance_number 1
    call.i string 1
    add.v.s
    push.s " all "
    add.v.s
    pushi -3
    call.i instance_number 1
    call.i say 2
    popz.v
done:
    exit.i
S
cat >"$work/$game/game.json" <<'J'
{"header": {"game_name": "Copy"}, "bytecode": "code.json",
 "objects": [
  {"name": "obj_a", "events": [
    {"type": "create", "code": "a_create"}, {"type": "alarm", "subtype": 0, "code": "a_alarm"},
    {"type": "step", "code": "a_step"}]},
  {"name": "obj_ctl", "events": [{"type": "step", "code": "ctl_step"}]}],
 "rooms": [{"name": "rm", "width": 64, "height": 64, "views_enabled": false,
            "layers": [{"name": "Instances", "type": "instances", "instances": [100001, 100002]}],
            "instances": [{"id": 100001, "object": "obj_ctl"}, {"id": 100002, "object": "obj_a"}]}],
 "room_order": [0]}
J
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
create 100002
step 100002
create 100003
number 2 all 3
alarm 100002
alarm 100003
step 100002
step 100003
step 100002
step 100003
W
else fail "the game did not build"; fi

# ---- A copy made in its original's Destroy event is an instance of its own: destroying it runs its
# own Destroy event
game=copy_in_destroy
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
$COUNT_SCRIPTS
.script log_id
.args 1
    push.v arg.argument0
    push.v self.id
    call.i real 1
    call.i say 2
    popz.v
    exit.i
.code a_destroy
    push.s "destroy "
    call.i log_id 1
    popz.v
    pushi 0
    call.i instance_copy 1
    popz.v
    exit.i
.code ctl_step
    call.i count 0
    popz.v
    push.d 3
    call.i end_at 1
    popz.v
    push.v global.n
    push.d 1
    set.d.v eq
    bf second
    push.i 100002
    call.i instance_destroy 1
    popz.v
    exit.i
second:
    push.v global.n
    push.d 2
    set.d.v eq
    bf done
    pushi 0
    pushenv wdone
wbody:
    call.i instance_destroy 0
    popz.v
wdone:
    popenv wbody
done:
    exit.i
S
cat >"$work/$game/game.json" <<'J'
{"header": {"game_name": "CopyInDestroy"}, "bytecode": "code.json",
 "objects": [
  {"name": "obj_a", "events": [{"type": "destroy", "code": "a_destroy"}]},
  {"name": "obj_ctl", "events": [{"type": "step", "code": "ctl_step"}]}],
 "rooms": [{"name": "rm", "width": 64, "height": 64, "views_enabled": false,
            "layers": [{"name": "Instances", "type": "instances", "instances": [100001, 100002]}],
            "instances": [{"id": 100001, "object": "obj_ctl"}, {"id": 100002, "object": "obj_a"}]}],
 "room_order": [0]}
J
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
destroy 100002
destroy 100003
W
else fail "the game did not build"; fi

# ---- Source lines: built with kkasm -g, an error names its line of game.s and the call stack names
# each frame's line; built again without it, the side file is gone and no line is known
game=lines
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<'S'
.code c_create
    call.i outer 0
    popz.v
    exit.i
.script outer
    call.i inner 0
    ret.v
.script inner
    pushi 9
    call.i debug_get_callstack 1
    call.i string 1
    call.i show_debug_message 1
    popz.v ; éééééééééééééééééééééééééééééééééééééééé (positions count characters, not bytes)
    push.v self.never_set
    popz.v
    exit.i
S
one_object_manifest "$game" Lines obj_c '[{"type": "create", "code": "c_create"}]'
if make_game "$game" -g; then
  [ -f "$work/$game/game.kkdebug" ] || fail "no side file beside the game"
  run_game "$game"
  [ "$code" -eq 1 ] || fail "exit code $code"
  grep -qF '[ "debug_get_callstack","inner:10","outer:6","c_create:2",0 ]' "$work/$game/console.txt" ||
    fail "the call stack names no lines: $(grep -F debug_get_callstack "$work/$game/console.txt")"
  grep -qF ' at inner (line 14) -     push.v self.never_set' "$work/$game/console.txt" ||
    fail "the error names no line: $(grep -F ' at inner' "$work/$game/console.txt")"
else fail "the game did not build"; fi
if make_game "$game"; then
  [ ! -e "$work/$game/game.kkdebug" ] || fail "a stale side file stayed"
  run_game "$game"
  grep -qF '[ "debug_get_callstack","inner","outer","c_create",0 ]' "$work/$game/console.txt" ||
    fail "lines without a line table: $(grep -F debug_get_callstack "$work/$game/console.txt")"
  grep -qF ' at inner (line -1) - <unknown source line>' "$work/$game/console.txt" || fail "a line without a line table"
else fail "the game did not build"; fi

# ---- The sleep margin: -sleepmargin outranks the game's own (7), the start-up timer period (1 ms)
# lowers both, and unsetting the period gives the configured margin back
game=sleep_margin
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
$COUNT_SCRIPTS
.code m_create
    push.s "margin "
    call.i display_get_sleep_margin 0
    call.i say 2
    popz.v
    pushi 0
    call.i scheduler_resolution_set 1
    popz.v
    push.s "unset "
    call.i display_get_sleep_margin 0
    call.i say 2
    popz.v
    call.i game_end 0
    popz.v
    exit.i
S
one_object_manifest "$game" SleepMargin obj_m '[{"type": "create", "code": "m_create"}]' \
  '"options": {"constants": [["@@SleepMargin", "7"]]},'
if make_game "$game"; then
  run_game "$game" -sleepmargin 3
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
margin 1
unset 3
W
  run_game "$game" -sleepmargin 0
  expect_lines <<'W'
margin 0
unset 0
W
  run_game "$game"
  expect_lines <<'W'
margin 1
unset 7
W
else fail "the game did not build"; fi

# ---- Pause while inactive (an option of the game): while the window is in the background no
# step runs; input still arrives, and the game goes on when the window is active again
game=pause_inactive
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
$COUNT_SCRIPTS
.code p_step
    call.i count 0
    popz.v
    push.s "step "
    push.v global.n
    call.i say 2
    popz.v
    push.d 6
    call.i end_at 1
    popz.v
    exit.i
.code p_key
    push.s "key at step "
    push.v global.n
    call.i say 2
    popz.v
    exit.i
S
one_object_manifest "$game" PauseInactive obj_p \
  '[{"type": "step", "code": "p_step"}, {"type": "keypress", "subtype": 65, "code": "p_key"}]' \
  '"options": {"flags": 536904208},'
cat >"$work/$game/input.txt" <<'I'
frame 3 focus lost
frame 5 key down a
frame 6 key up a
frame 40 focus gained
frame 41 key down a
frame 42 key up a
I
if make_game "$game"; then
  KK_HOST_SCRIPT="$work/$game/input.txt" run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
step 1
step 2
step 3
step 4
key at step 4
step 5
step 6
W
else fail "the game did not build"; fi

# ---- A sprite played by a sequence of its own: the image follows the sequence's frames track
# (keys showing images 3, 1, 0, 2), the message keyframe at frame 2 reaches the objects as a
# sprite event in the step the head leaves it, each loop of the sequence ends the animation, and
# an image set by a script moves the head to that fraction of the sequence (3 of 4: the last key)
game=sprite_sequence
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
$COUNT_SCRIPTS
.code s_step
    call.i count 0
    popz.v
    push.s "image "
    push.v self.image_index
    call.i say 2
    popz.v
    push.v global.n
    push.d 5
    set.d.v eq
    bf not_five
    push.d 3
    pop.v.d self.image_index
not_five:
    push.d 6
    call.i end_at 1
    popz.v
    exit.i
.code s_animation_end
    push.s "animation end"
    call.i log 1
    popz.v
    exit.i
.code s_message
    push.s "message "
    push.s "event_type"
    push.v builtin.event_data
    call.i ds_map_find_value 2
    add.v.s
    push.s " "
    add.v.s
    push.s "message"
    push.v builtin.event_data
    call.i ds_map_find_value 2
    add.v.s
    call.i log 1
    popz.v
    exit.i
S
one_object_manifest "$game" SpriteSequence obj_s '[{"type": "step", "code": "s_step"},
   {"type": "other", "subtype": 7, "code": "s_animation_end"}, {"type": "other", "subtype": 76, "code": "s_message"}]' \
  '"sprites": [{"name": "spr_seq", "width": 8, "height": 8, "speed": 1, "speed_type": 1, "frames": [-1, -1, -1, -1],
   "sequence": {"name": "spr_seq", "loop": 1, "speed": 1, "speed_type": 1, "length": 4,
                "messages": [{"frame": 2, "texts": ["half"]}],
                "tracks": [{"kind": "SpriteFramesTrack", "name": "frames", "keys": [
                  {"frame": 0, "length": 1, "value": 3}, {"frame": 1, "length": 1, "value": 1},
                  {"frame": 2, "length": 1, "value": 0}, {"frame": 3, "length": 1, "value": 2}]}]}}],' \
  '"sprite": 0, "visible": false,'
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
image 1
image 0
image 2
message sprite event half
animation end
image 3
image 1
animation end
image 3
W
else fail "the game did not build"; fi

# ---- Start-up without a game: a missing file ends the program with exit code 1 and says why;
# -headless runs the start-up (the first room's events included) and no frame
game=start_up
mkdir -p "$work/$game"
code=0
KK_HOST=headless timeout 60 "$build/runner/kk-runner" "$work/$game/missing.win" >"$work/$game/console.txt" 2>&1 || code=$?
[ "$code" -eq 1 ] || fail "a missing game file exits $code, not 1"
grep -qF "Unable to find game!!: $work/$game/missing.win" "$work/$game/console.txt" || fail "no message for the missing file"
if [ -f "$work/order/game.win" ]; then
  code=0
  XDG_DATA_HOME="$work/$game/save" timeout 60 "$build/runner/kk-runner" -headless -game "$work/order/game.win" \
    >"$work/$game/headless.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "-headless exits $code"
  sed -n 's/^> //p' "$work/$game/headless.txt" | tr '\n' '|' | grep -qx 'create a|' \
    || { fail "-headless ran more than the start-up:"; cat "$work/$game/headless.txt"; }
fi

# ---- A persistent instance carried into a room that places an instance of the same id: the
# room's instance takes over the carried one's state (position, variables, no second Create) and
# the carried layer, and the game counts one instance of the type
game=takeover
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code p_create
    push.d 0
    pop.v.d self.n
    push.s "create"
    call.i log 1
    popz.v
    exit.i
.code p_step
    push.v builtin.room
    push.d 0
    set.d.v eq
    bf in_second
    push.d 7
    pop.v.d self.n
    push.d 20
    pop.v.d self.x
    pushi 1
    call.i room_goto 1
    popz.v
in_second:
    exit.i
.code p_roomstart
    push.v builtin.room
    push.d 1
    set.d.v eq
    bf in_first
    push.s "room 1: layer "
    push.v self.layer
    call.i layer_get_name 1
    add.v.s
    push.s " x "
    add.s.v
    push.v self.x
    call.i string 1
    add.v.v
    push.s " n "
    add.s.v
    push.v self.n
    call.i string 1
    add.v.v
    push.s " count "
    add.s.v
    pushi 0
    call.i instance_number 1
    call.i string 1
    add.v.v
    push.s " id "
    add.s.v
    push.v self.id
    call.i string 1
    add.v.v
    call.i log 1
    popz.v
    call.i game_end 0
    popz.v
in_first:
    exit.i
S
cat >"$work/$game/game.json" <<'J'
{"header": {"game_name": "Takeover"}, "bytecode": "code.json",
 "objects": [
  {"name": "obj_p", "persistent": true, "events": [
    {"type": "create", "code": "p_create"}, {"type": "step", "code": "p_step"},
    {"type": "other", "subtype": 4, "code": "p_roomstart"}]}],
 "rooms": [
  {"name": "rm_a", "width": 64, "height": 64,
   "layers": [{"name": "Carry", "type": "instances", "depth": 100, "instances": [100001]}],
   "instances": [{"id": 100001, "object": "obj_p", "x": 8, "y": 8}]},
  {"name": "rm_b", "width": 64, "height": 64,
   "layers": [{"name": "Other", "type": "instances", "depth": 200, "instances": [100001]}],
   "instances": [{"id": 100001, "object": "obj_p", "x": 40, "y": 40}]}],
 "room_order": [0, 1]}
J
if make_game "$game"; then
  run_game "$game"
  [ "$code" -eq 0 ] || fail "exit code $code"
  expect_lines <<'W'
create
room 1: layer Carry x 20 n 7 count 1 id ref 100001
W
fi

[ "$failures" -eq 0 ] || { echo "$failures runner game check(s) failed"; exit 1; }
echo "runner games: ok"
