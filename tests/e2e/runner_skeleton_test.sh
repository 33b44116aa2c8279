#!/usr/bin/env bash
# A skeleton sprite built by datafile from a skeleton's JSON, atlas and page image (the skeleton
# readers' test fixture), run by kk-runner on the headless host: the sprite's name lists, the
# instance's animation, skin, attachments and bone data, and its bounds and collisions once the
# skeleton has been posed by a draw.
#   runner_skeleton_test.sh <build dir>
set -uo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/runner_lib.sh"

game=skeleton
d="$work/$game"
mkdir -p "$d"
cp "$here/../Compat/Skeleton/data/hero.json" "$here/../Compat/Skeleton/data/hero.atlas" "$here/../Compat/Skeleton/data/hero.png" "$d/"

# The sprite's list built-ins, each into a new list that the game prints: label and built-in.
lists=""
for row in "animations skeleton_animation_list" "skins skeleton_skin_list" "bones skeleton_bone_list" \
           "slots skeleton_slot_list"; do
  set -- $row
  lists+="
    call.i ds_list_create 0
    pop.v.v global.l
    push.v global.l
    push.v self.sprite_index
    call.i $2 2
    popz.v
    push.v global.l
    push.s \"$1: \"
    call.i show_list 2
    popz.v"
done
# Collision tests against the instance (at 100, 100; its one bounding polygon spans 96-104 by
# 84-100): label, built-in, coordinates. Each prints whether it met the instance. A rectangle
# wholly inside the polygon crosses none of its edges and does not meet it.
hits=""
while IFS='|' read -r label builtin coordinates; do
  hits+="
    pushi 0
    pushi 1
    pushi 0"
  for c in $(echo $coordinates | tr ' ' '\n' | tac); do hits+="
    push.d $c"; done
  hits+="
    call.i $builtin $(( $(echo $coordinates | wc -w) + 3 ))
    push.v self.id
    set.v.v eq
    push.s \"$label: \"
    call.i show 2
    popz.v"
done <<'T'
a point inside|collision_point|100 92
a point outside|collision_point|120 92
a rectangle across its left edge|collision_rectangle|90 90 100 95
a rectangle inside|collision_rectangle|98 88 102 96
a line through it|collision_line|90 92 110 92
T
# The instance's box once a test has posed it: the polygon's.
edges=""
for edge in left top right bottom; do edges+="
    push.v self.bbox_$edge
    push.s \"bbox_$edge: \"
    call.i show 2
    popz.v"; done
cat >"$d/game.s" <<S
$LOG_SCRIPT
; show(label, value): logs the label and the value.
.script show
.args 2
    push.v arg.argument0
    push.v arg.argument1
    call.i string 1
    add.v.v
    call.i log 1
    popz.v
    exit.i
; show_list(label, list): logs the label and the list's values, each followed by a space, and
; destroys the list.
.script show_list
.args 2
.local i t
    push.s ""
    pop.v.s local.t
    push.d 0
    pop.v.d local.i
next:
    push.v local.i
    push.v arg.argument1
    call.i ds_list_size 1
    set.v.v lt
    bf all
    push.v local.t
    push.v local.i
    push.v arg.argument1
    call.i ds_list_find_value 2
    call.i string 1
    add.v.v
    push.s " "
    add.s.v
    pop.v.v local.t
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b next
all:
    push.v arg.argument1
    call.i ds_list_destroy 1
    popz.v
    push.v local.t
    push.v arg.argument0
    call.i show 2
    popz.v
    exit.i
; show_map(label, key): logs the label and global.m's value at the key.
.script show_map
.args 2
    push.v arg.argument1
    push.v global.m
    call.i ds_map_find_value 2
    push.v arg.argument0
    call.i show 2
    popz.v
    exit.i
.code h_create
    push.d 0
    pop.v.d global.f
$lists
    push.s "wave"
    call.i skeleton_animation_set 1
    popz.v
    call.i skeleton_animation_get 0
    push.s "animation: "
    call.i show 2
    popz.v
    push.s "walk"
    call.i skeleton_animation_get_duration 1
    push.s "walk lasts: "
    call.i show 2
    popz.v
    push.s "red"
    call.i skeleton_skin_set 1
    popz.v
    call.i skeleton_skin_get 0
    push.s "skin: "
    call.i show 2
    popz.v
    push.s "hat"
    call.i skeleton_attachment_get 1
    push.s "hat slot shows: "
    call.i show 2
    popz.v
    call.i ds_map_create 0
    pop.v.v global.m
    push.v global.m
    push.s "arm"
    call.i skeleton_bone_data_get 2
    popz.v
    push.s "parent"
    push.s "arm's parent: "
    call.i show_map 2
    popz.v
    push.s "length"
    push.s "arm's length: "
    call.i show_map 2
    popz.v
    exit.i
.code h_step$COUNT_FRAME
    push.v global.f
    push.d 3
    set.d.v eq
    bf later
    call.i skeleton_get_num_bounds 0
    push.s "bounds: "
    call.i show 2
    popz.v
    pushi 0
    call.i skeleton_get_bounds 1
    push.s "bounds 0: "
    call.i show 2
    popz.v
    call.i skeleton_get_minmax 0
    push.s "box: "
    call.i show 2
    popz.v
$hits
$edges
    call.i ds_list_create 0
    pop.v.v global.l
    push.v global.l
    push.d 92
    push.d 100
    call.i skeleton_find_slot 3
    popz.v
    push.v global.l
    push.s "slots at (100, 92), the last first: "
    call.i show_list 2
    popz.v
$END_GAME
later:
    exit.i
S
cat >"$d/game.json" <<'J'
{"header": {"game_name": "Skeleton"}, "bytecode": "code.json",
 "texture_pages": [{"image": "hero.png"}],
 "texture_entries": [{"page": 0, "x": 0, "y": 0, "width": 32, "height": 32}],
 "sprites": [{"name": "spr_hero", "width": 8, "height": 24,
              "skeleton": {"json": "hero.json", "atlas": "hero.atlas", "pages": [0]}}],
 "objects": [{"name": "obj_hero", "sprite": "spr_hero",
              "events": [{"type": "create", "code": "h_create"}, {"type": "step", "code": "h_step"}]}],
 "rooms": [{"name": "rm", "width": 200, "height": 200,
            "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "obj_hero", "x": 100, "y": 100}]}],
 "room_order": [0]}
J
if play "$game" 0; then
  expect_lines <<'W'
animations: wave walk 
skins: default red 
bones: root arm hand stiff 
slots: body hat hit cape 
animation: wave
walk lasts: 2
skin: red
hat slot shows: redhat
arm's parent: root
arm's length: 10
bounds: 1
bounds 0: [ 4,"hitbox",96,100,104,100,104,84,96,84 ]
box: [ 96,84,104,100 ]
a point inside: 1
a point outside: 0
a rectangle across its left edge: 1
a rectangle inside: 0
a line through it: 1
bbox_left: 96
bbox_top: 84
bbox_right: 104
bbox_bottom: 100
slots at (100, 92), the last first: hit body 
W
fi
[ "$failures" -eq 0 ] || exit 1
echo "runner skeleton: ok"
