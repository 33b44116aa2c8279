#!/usr/bin/env bash
# Hostile single calls, each in a game of its own run by kk-runner on the headless host: sizes no
# program can hold, rectangles far beyond a surface, data nested deeper than any walker goes, a game
# of a million instances, and numbers that are no index (NaN, infinities, beyond 32 bits). Each game
# must end by itself with the error its call deserves (exit code 1, the message in the report) or
# with the lines it prints, never with a fault, a sanitizer report or all the memory.
#   runner_hostile_test.sh <build dir>
set -uo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/runner_lib.sh"

# hostile NAME CODE WANT BODY: a game whose one instance runs BODY in its Create event and then
# ends the game; it must exit with CODE and its console must hold the text WANT.
hostile() {
  game="$1"
  mkdir -p "$work/$game"
  cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code h_create
$4
$END_GAME
S
  one_object_manifest "$game" Hostile obj_h '[{"type": "create", "code": "h_create"}]'
  play "$game" "$2" || return
  grep -qF -- "$3" "$work/$game/console.txt" || { fail "the console lacks: $3"; tail -20 "$work/$game/console.txt"; }
  ! grep -qE 'Sanitizer|runtime error:' "$work/$game/console.txt" || { fail "a sanitizer report"; grep -m1 -A30 -E 'Sanitizer|runtime error:' "$work/$game/console.txt"; }
}

# Assembly pieces: a 3-element array in self.a, a ds_list of one element in self.l, a 64 x 64
# surface in self.s, NaN in self.nan.
ARRAY3='
    push.d 3
    push.d 2
    push.d 1
    call.i @@NewPFLArray@@ 3
    pop.v.v self.a'
LIST1='
    call.i ds_list_create 0
    pop.v.v self.l
    push.d 5
    push.v self.l
    call.i ds_list_add 2
    popz.v'
SURFACE='
    push.d 64
    push.d 64
    call.i surface_create 2
    pop.v.v self.s'
NAN='
    push.d 0
    push.d 0
    div.d.d
    pop.v.d self.nan'
# nest_loop N LEVEL: self.d starts as 0 and LEVEL, run N times, wraps it in one more level.
nest_loop() {
  cat <<S
    push.d 0
    pop.v.d self.d
    push.d 0
    pop.v.d self.k
nest_more:
    push.v self.k
    push.d $1
    set.d.v lt
    bf nest_done
$2
    push.v self.k
    push.d 1
    add.d.v
    pop.v.v self.k
    b nest_more
nest_done:
S
}
# nest N: self.d is an array nested N deep (each level the one-element array of the level below).
nest() {
  nest_loop "$1" '
    push.v self.d
    call.i @@NewPFLArray@@ 1
    pop.v.v self.d'
}
# nest_structs N: self.d is a struct nested N deep (each level's member a the level below).
nest_structs() {
  nest_loop "$1" '
    call.i @@NewObject@@ 0
    pop.v.v self.s
    push.v self.d
    push.s "a"
    push.v self.s
    call.i variable_struct_set 3
    popz.v
    push.v self.s
    pop.v.v self.d'
}
# say CALL ARGC: logs the text form of the result of CALL (its arguments pushed before).
say() {
  cat <<S
    call.i $1 $2
    call.i string 1
    call.i log 1
    popz.v
S
}

# ---- Sizes: every count a game passes is checked before anything is allocated
too_large='is more than one call may allocate'
hostile array_create_1e9 1 "array_create :: size 1000000000 $too_large" '
    push.d 1e9
    call.i array_create 1
    popz.v'
hostile array_resize_1e10 1 "array_resize :: size 10000000000 $too_large" "$ARRAY3
    push.d 1e10
    push.v self.a
    call.i array_resize 2
    popz.v"
hostile array_insert_1e9 1 "array_insert :: size 1000000001 $too_large" "$ARRAY3
    push.d 7
    push.d 1e9
    push.v self.a
    call.i array_insert 3
    popz.v"
hostile array_copy_1e9 1 "array_copy :: size 1000000003 $too_large" "$ARRAY3
    push.d 3
    push.d 0
    push.v self.a
    push.d 1e9
    push.v self.a
    call.i array_copy 5
    popz.v"
hostile array_store_1e9 1 "array :: size 1000000001 $too_large" "$ARRAY3
    push.d 7
    push.d 1e9
    pop.v.d self.a[]"
hostile ds_list_set_1e9 1 "ds_list_set :: size 1000000001 $too_large" "$LIST1
    push.d 7
    push.d 1e9
    push.v self.l
    call.i ds_list_set 3
    popz.v"
hostile ds_grid_create_1e5 1 "ds_grid_create :: size 10000000000 $too_large" '
    push.d 1e5
    push.d 1e5
    call.i ds_grid_create 2
    popz.v'
hostile string_repeat_5e9 1 "string_repeat :: the result would be longer than 2147483647 bytes" '
    push.d 5e9
    push.s "x"
    call.i string_repeat 2
    popz.v'
hostile string_repeat_1e9 1 "string_repeat :: size 2000000000 $too_large" '
    push.d 1e9
    push.s "xy"
    call.i string_repeat 2
    popz.v'
hostile string_format_1e9 1 "string_format :: size 2000000000 $too_large" '
    push.d 1e9
    push.d 1e9
    push.d 1e300
    call.i string_format 3
    popz.v'

# ---- Rectangles of a surface: the grabbed bitmap's size is checked, not overflowed
hostile sprite_from_surface_1e9 1 "sprite_create_from_surface :: size 1000000000000000000 $too_large" "$SURFACE
    push.d 0
    push.d 0
    push.d 0
    push.d 0
    push.d 1e9
    push.d 1e9
    push.d 0
    push.d 0
    push.v self.s
    call.i sprite_create_from_surface 9
    popz.v"

# ---- Indices and ids that are no integer get the error of a bad index, quoted as given
hostile array_get_nan 1 'array_get :: Index [NaN] out of range [3]' "$ARRAY3$NAN
    push.v self.nan
    push.v self.a
    call.i array_get 2
    popz.v"
hostile array_get_1e10 1 'array_get :: Index [10000000000] out of range [3]' "$ARRAY3
    push.d 1e10
    push.v self.a
    call.i array_get 2
    popz.v"
hostile array_delete_nan 1 'array_delete :: base index cannot be negative' "$ARRAY3$NAN
    push.d 1
    push.v self.nan
    push.v self.a
    call.i array_delete 3
    popz.v"
# array_copy to a NaN destination stores nothing, as to a negative one
hostile array_copy_nan 0 '> [ 9 ]' "$ARRAY3$NAN
    push.d 9
    call.i @@NewPFLArray@@ 1
    pop.v.v self.b
    push.d 3
    push.d 0
    push.v self.a
    push.v self.nan
    push.v self.b
    call.i array_copy 5
    popz.v
    push.v self.b
$(say string 1)"
hostile ds_list_find_value_nan 0 '> undefined' "$LIST1$NAN
    push.v self.nan
    push.v self.l
$(say ds_list_find_value 2)"
hostile ds_list_id_nan 1 'Data structure with index does not exist.' "$LIST1$NAN
    push.d 0
    push.v self.nan
$(say ds_list_find_value 2)"
hostile script_execute_nan 1 'Trying to execute non-existing script.' "$NAN
    push.v self.nan
    call.i script_execute 1
    popz.v"
hostile room_goto_nan 1 'Unexisting room number: NaN' "$NAN
    push.v self.nan
    call.i room_goto 1
    popz.v"
hostile array_foreach_nan 1 'array_foreach :: argument 1 is neither a method or a function' "$ARRAY3$NAN
    push.v self.nan
    push.v self.a
    call.i array_foreach 2
    popz.v"
# NaN names no comparator: it is the order flag, and NaN is not true
hostile array_sort_nan 0 '> [ 3,2,1 ]' "$ARRAY3$NAN
    push.v self.nan
    push.v self.a
    call.i array_sort 2
    popz.v
    push.v self.a
    call.i string 1
    call.i log 1
    popz.v"

# The interpreter's own element reads and stores: an index that is no integer is no element (and
# not the whole array either)
hostile element_read_nan 1 'Variable Index [NaN] out of range [3]' "$ARRAY3$NAN
    push.v self.nan
    push.v self.a[]
    popz.v"
hostile element_read_1e10 1 'Variable Index [10000000000] out of range [3]' "$ARRAY3
    push.d 1e10
    push.v self.a[]
    popz.v"
# a store there stores nothing, as at a negative index (the whole variable stays the array)
hostile element_store_inf 0 '> [ 1,2,3 ]' "$ARRAY3
    push.d 7
    push.d -1
    push.d 0
    div.d.d
    pop.v.d self.a[]
    push.v self.a
$(say string 1)"

# ---- Deep data: the walkers stop at one stated depth (the one json_parse keeps), or where the
# native stack ends for those that recurse, with an error; the JSON walk costs the same at any depth
hostile json_stringify_deep 1 'json_stringify :: value nested deeper than 100000 levels' "$(nest 1000000)
    push.v self.d
    call.i json_stringify 1
    popz.v"
hostile json_stringify_deep_structs 1 'json_stringify :: value nested deeper than 100000 levels' "$(nest_structs 1000000)
    push.v self.d
    call.i json_stringify 1
    popz.v"
hostile json_stringify_100000 0 '> 400003' "$(nest 100000)
    push.v self.d
    call.i json_stringify 1
    call.i string_length 1
$(say string 1)"
hostile string_deep 1 'string :: value nested deeper than' "$(nest 100000)
    push.v self.d
    call.i string 1
    popz.v"
hostile show_debug_message_deep 1 'show_debug_message :: value nested deeper than' "$(nest 100000)
    push.v self.d
    call.i show_debug_message 1
    popz.v"

# json_parse keeps nesting up to the same depth; the text form of what it gives stops as above
# deep_text OPEN CLOSE: self.t is OPEN 99,999 times, 0, then CLOSE 99,999 times.
deep_text() {
  cat <<S
    push.d 99999
    push.s "$1"
    call.i string_repeat 2
    push.s "0"
    add.s.v
    push.d 99999
    push.s "$2"
    call.i string_repeat 2
    add.v.v
    pop.v.v self.t
S
}
hostile string_of_parsed_structs 1 'string :: value nested deeper than' "$(deep_text '{\"a\":' '}')
    push.v self.t
    call.i json_parse 1
    call.i string 1
    popz.v"
hostile string_of_parsed_arrays 1 'string :: value nested deeper than' "$(deep_text '[' ']')
    push.v self.t
    call.i json_parse 1
    call.i string 1
    popz.v"

# ---- A million instances: made in one Create event, and all of them gone when the game ends
game=many_instances
mkdir -p "$work/$game"
cat >"$work/$game/game.s" <<S
$LOG_SCRIPT
.code h_create
    push.d 0
    pop.v.d self.k
more:
    push.v self.k
    push.d 1000000
    set.d.v lt
    bf made
    pushi 1
    push.d 0
    push.d 0
    push.d 0
    call.i instance_create_depth 4
    popz.v
    push.v self.k
    push.d 1
    add.d.v
    pop.v.v self.k
    b more
made:
    pushi 1
    call.i instance_number 1
$(say string 1)
$END_GAME
S
cat >"$work/$game/game.json" <<J
{"header": {"game_name": "Many"}, "bytecode": "code.json",
 "objects": [{"name": "obj_h", "events": [{"type": "create", "code": "h_create"}]}, {"name": "obj_n", "events": []}],
 "rooms": [{"name": "rm", "views_enabled": false,
            "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_h"}]}],
 "room_order": [0]}
J
if play "$game" 0; then
  expect_lines <<'W'
1000000
W
fi

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }; echo "all passed"
