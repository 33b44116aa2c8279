#!/usr/bin/env bash
# datafile_tool_test.sh TOOL SOURCE_DIR: builds a file from the test manifest, dumps it, and dumps
# damaged copies, which must give one line on standard error and a non-zero exit.
set -uo pipefail
tool="$1"; src="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$tool" build "$src/tests/Files/Data/data/game.json" -o "$work/game.win" || fail "build"
"$tool" dump "$work/game.win" >"$work/out" 2>"$work/err" || fail "dump of a built file: $(cat "$work/err")"
for want in 'game "Map Creator Tool"' 'bytecode 17, major 2' '  GEN8  offset          8' '  ROOM  ' '  STRG  ' 'rooms 3' \
            'languages 2 x 2 texts' 'texture pages 2'; do
  grep -qF "$want" "$work/out" || fail "dump lacks '$want': $(cat "$work/out")"
done
[ -s "$work/err" ] && fail "dump of a built file wrote errors: $(cat "$work/err")"

# The resource chunks, named with their readers, and their tables' sizes.
"$tool" build "$src/tests/Files/Data/data/resources.json" -o "$work/res.win" || fail "build of resources.json"
"$tool" dump "$work/res.win" >"$work/out" 2>"$work/err" || fail "dump of resources.win: $(cat "$work/err")"
for want in '  OBJT  ' 'object types' '  TMLN  ' 'timelines' '  PATH  ' 'paths' '  BGND  ' 'backgrounds' '  TAGS  ' 'asset tags' \
            'object types 6, timelines 2, paths 4, backgrounds 3, tagged assets 7 with 6 tags' 'rooms 4' 'room order 3'; do
  grep -qF "$want" "$work/out" || fail "resources dump lacks '$want': $(cat "$work/out")"
done
grep -q 'unrecognised' "$work/out" && fail "resources dump has an unrecognised chunk: $(cat "$work/out")"
[ -s "$work/err" ] && fail "dump of resources.win wrote errors: $(cat "$work/err")"

# Sprites with every field of their entries, texture groups and the fallback image, as loaded.
"$tool" build "$src/tests/Files/Sprite/data/sprites.json" -o "$work/spr.win" --no-rooms || fail "build of sprites.json"
"$tool" dump "$work/spr.win" >"$work/out" 2>"$work/err" || fail "dump of spr.win: $(cat "$work/err")"
for want in '  SPRT  ' '  TGIN  ' '  EMBI  ' 'sprites 2, texture groups 2' \
            'sprite 0 "spr_every_field": 9x10 origin 4,6 bbox 1,2,7,8 mode 2, precise 1 rotated 0, transparent 1 smooth 1 preload 0, speed 12.5 type 1, frames 2, masks 2 (per frame)' \
            '  frame 0: source 1,0 3x2, target 2,5 3x2, frame 9x10, texture 0' \
            '  frame 1: source 8,16 9x10, target 0,0 9x10, frame 9x10, texture 1' \
            '  mask 0: 01 80 02 00 03 80 04 00 05 80 06 00 07 80 08 00 09 80 0a 00' \
            '  mask 1: ff 80 00 00 ff 80 00 00 ff 80 00 00 ff 80 00 00 ff 80 00 00' \
            '  nine-slice 1,2,3,4 enabled 1 modes 0 1 2 3 4' \
            'sprite 2 "spr_plain": 4x4 origin 0,0 bbox 0,0,0,0 mode 0, precise 0 rotated 1, transparent 0 smooth 0 preload 1, speed 30 type 0, frames 1, masks 0' \
            'texture group 0 "Default": load type 0, directory "", extension ".png", textures [0], sprites [0 2], fonts [], tilesets []' \
            'texture group 1 "grp_outside": load type 1, directory "pages", extension ".png", textures [1], sprites [], fonts [3], tilesets [4]' \
            'fallback image: texture 0'; do
  grep -qF -- "$want" "$work/out" || fail "sprites dump lacks '$want': $(cat "$work/out")"
done
grep -q 'sprite 1 ' "$work/out" && fail "an empty sprite slot was dumped: $(cat "$work/out")"
[ -s "$work/err" ] && fail "dump of spr.win wrote errors: $(cat "$work/err")"
# Fonts: the assets' fonts and one given inline.
"$tool" build "$src/tests/Files/Font/data/fonts.json" -o "$work/fonts.win" --no-rooms || fail "build of fonts.json"
"$tool" dump "$work/fonts.win" >"$work/out" 2>"$work/err" || fail "dump of fonts.win: $(cat "$work/err")"
for want in '  FONT  ' 'fonts 3'; do
  grep -qF "$want" "$work/out" || fail "fonts dump lacks '$want': $(cat "$work/out")"
done

size=$(stat -c %s "$work/game.win")
head -c $((size / 2)) "$work/game.win" >"$work/cut.win"
# A room entry pointing past the end of the file (the ROOM chunk's first slot).
python3 - "$work/game.win" "$work/room.win" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
at = b.find(b'ROOM') + 8
struct.pack_into('<I', b, at + 4, len(b) + 4)
open(sys.argv[2], 'wb').write(b)
PY
for f in cut room; do
  if "$tool" dump "$work/$f.win" >"$work/out" 2>"$work/err"; then fail "dump of $f.win succeeded"; fi
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "dump of $f.win: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "dump of $f.win wrote to standard output: $(cat "$work/out")"
done
grep -q "ROOM chunk" "$work/err" || fail "the room damage names no chunk: $(cat "$work/err")"
"$tool" build "$work/missing.json" -o "$work/x.win" 2>"$work/err" && fail "build of a missing manifest"
grep -q "cannot read the manifest" "$work/err" || fail "missing manifest: $(cat "$work/err")"

# A call to a function the runtime does not have is refused, naming it; a script of the file, an
# extension function and a built-in are not. --allow-unknown-functions writes the file anyway (for
# games made to test the runner's own refusal).
cat >"$work/calls.json" <<'J'
{"bytecode": {"code": [{"name": "c", "words": [0]}], "scripts": [{"name": "scr_own", "code": 0}],
              "functions": [{"name": "show_debug_message", "uses": []}, {"name": "scr_own", "uses": []},
                            {"name": "ext_f", "uses": []}, {"name": "no_such_function", "uses": []},
                            {"name": "draw_sprite_nope", "uses": []}]},
 "extensions": [{"name": "pack", "files": [{"file": "libx.so", "functions": [{"name": "ext_f", "id": 1}]}]}]}
J
"$tool" build "$work/calls.json" -o "$work/calls.win" 2>"$work/err" && fail "a call to an unknown function was built"
grep -qF '"no_such_function", which is not a built-in function' "$work/err" || fail "unknown call not named: $(cat "$work/err")"
grep -qF '"draw_sprite_nope"' "$work/err" || fail "the second unknown call not named: $(cat "$work/err")"
grep -qE 'show_debug_message|scr_own|ext_f' "$work/err" && fail "a known function was named: $(cat "$work/err")"
[ -e "$work/calls.win" ] && fail "a refused build wrote its file"
"$tool" build "$work/calls.json" -o "$work/calls.win" --allow-unknown-functions --no-rooms 2>"$work/err" || fail "allowed build: $(cat "$work/err")"

# A game without a room to start in is refused, saying why, and no file is written; --no-rooms
# writes such a file of resources (for the dump and tests) anyway.
room='{"name": "rm"}'
while IFS='|' read -r name rooms order why; do
  printf '{"header": {"game_name": "NoRoom"}%s%s}' "$rooms" "$order" >"$work/$name.json"
  "$tool" build "$work/$name.json" -o "$work/$name.win" 2>"$work/err" && fail "$name: a game without a room to start in was built"
  grep -qF -- "$why" "$work/err" || fail "$name: the refusal does not say '$why': $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name: more than one line: $(cat "$work/err")"
  [ -e "$work/$name.win" ] && fail "$name: a refused build wrote its file"
  "$tool" build "$work/$name.json" -o "$work/$name.win" --no-rooms 2>"$work/err" || fail "$name with --no-rooms: $(cat "$work/err")"
done <<ROWS
no_rooms|||the game has no rooms
empty_rooms|, "rooms": []|, "room_order": []|the game has no rooms
null_room|, "rooms": [null]|, "room_order": [0]|the game has no rooms
no_order|, "rooms": [$room]||the game has no "room_order"
empty_order|, "rooms": [$room]|, "room_order": []|the game has no "room_order"
past_the_end|, "rooms": [$room]|, "room_order": [1]|"room_order" names room 1, which "rooms" does not hold
empty_slot|, "rooms": [null, $room]|, "room_order": [0, 1]|"room_order" names room 0, which "rooms" does not hold
ROWS
printf '{"rooms": [%s], "room_order": [0]}' "$room" >"$work/one_room.json"
"$tool" build "$work/one_room.json" -o "$work/one_room.win" 2>"$work/err" || fail "a game with one room: $(cat "$work/err")"
"$tool" build "$work/one_room.json" -o "$work/x.win" --no-room 2>"$work/err" && fail "an unknown flag was taken"

# An object type names its sprite and mask by name as well as by number.
cat >"$work/named.json" <<'J'
{"texture_pages": [{"width": 8, "height": 8}], "texture_entries": [{"page": 0, "width": 8, "height": 8}],
 "sprites": [{"name": "spr_a", "width": 8, "height": 8, "frames": [0]}, {"name": "spr_b", "width": 8, "height": 8, "frames": [0]}],
 "objects": [{"name": "obj_a", "sprite": "spr_b", "mask": "spr_a"}, {"name": "obj_b", "sprite": 0}]}
J
"$tool" build "$work/named.json" -o "$work/named.win" --no-rooms 2>"$work/err" || fail "sprite names: $(cat "$work/err")"
sed 's/"spr_b", "mask"/"spr_c", "mask"/' "$work/named.json" >"$work/badname.json"
"$tool" build "$work/badname.json" -o "$work/badname.win" --no-rooms 2>"$work/err" && fail "an object's unknown sprite name was built"
grep -qF 'no sprite is named "spr_c"' "$work/err" || fail "unknown sprite name: $(cat "$work/err")"

# The built-in list: one "name argc" line per record, in table order, as docs/builtins.txt holds it.
"$tool" builtins >"$work/builtins.txt" || fail "builtins"
grep -qx 'show_debug_message -1\|show_debug_message 1' "$work/builtins.txt" || fail "builtins lacks show_debug_message"
[ "$(wc -l <"$work/builtins.txt")" -gt 2000 ] || fail "builtins lists $(wc -l <"$work/builtins.txt") functions"
diff -q "$src/docs/builtins.txt" "$work/builtins.txt" >/dev/null ||
  fail "docs/builtins.txt is not the runtime's table: regenerate it with 'datafile builtins > docs/builtins.txt' ($(diff "$src/docs/builtins.txt" "$work/builtins.txt" | head -5))"

# docs/builtin_args.txt names each built-in's arguments, in table order. Prints the first
# difference between a list (argument 1) and a table of "name argc" lines (argument 2).
args_list_differs() {
  awk '
    NR == FNR { name[NR] = $0; sub(/ [^ ]*$/, "", name[NR]); argc[NR] = $NF; rows = NR; next }
    /^#/ || /^$/ { next }
    {
      ++n; line = $0; sub(/ -> .*$/, "", line)
      open = index(line, "(")
      if (open == 0 || substr(line, length(line)) != ")") { print "line " FNR " is not name(arguments): " $0; err = 1; exit }
      nm = substr(line, 1, open - 1); a = substr(line, open + 1, length(line) - open - 1)
      if (n > rows) { print "extra built-in " nm " (not in the table)"; err = 1; exit }
      if (nm != name[n]) { print "line " FNR " is " nm " where the table has " name[n] " (missing, extra or out of order)"; err = 1; exit }
      c = argc[n]
      if (a ~ /^[0-9]+ arguments?$/) { if (a + 0 != c) { print nm ": " a " where the table registers " c; err = 1; exit } ; next }
      if (a == "any arguments") { if (c != -1) { print nm ": any arguments where the table registers " c; err = 1; exit } ; next }
      req = 0; tot = 0; more = 0
      k = a == "" ? 0 : split(a, arg, /, /)
      for (i = 1; i <= k; ++i) {
        if (arg[i] == "...") more = 1
        else if (arg[i] ~ /^\[[A-Za-z_][A-Za-z0-9_]*\]$/) ++tot
        else if (arg[i] ~ /^[A-Za-z_][A-Za-z0-9_]*$/) { ++req; ++tot }
        else { print nm ": argument \"" arg[i] "\" is not a name"; err = 1; exit }
      }
      if (c >= 0 && (req > c || (!more && tot < c))) { print nm "(" a ") does not take the registered " c " arguments"; err = 1; exit }
    }
    END { if (n < rows && !err) print "missing built-in " name[n + 1] " (in the table, not in the list)" }
  ' "$2" "$1" | grep .
}
args_list_differs "$src/docs/builtin_args.txt" "$work/builtins.txt" &&
  fail "docs/builtin_args.txt differs from the runtime's table (each built-in has one line, name(arguments), or name(N arguments) when they have no names): $(args_list_differs "$src/docs/builtin_args.txt" "$work/builtins.txt")"
# The check itself sees each kind of difference: a built-in left out (the first, one inside, the
# last), one added, one moved, an argument left out, a count that disagrees.
while IFS='|' read -r what edit; do
  sed "$edit" "$src/docs/builtin_args.txt" >"$work/args.txt"
  args_list_differs "$work/args.txt" "$work/builtins.txt" >/dev/null || fail "the check missed $what"
done <<'CASES'
the first built-in left out|0,/^camera_create()/{/^camera_create()/d}
a built-in left out|/^draw_text(/d
the last built-in left out|$d
an extra built-in|$a no_such_builtin(x)
a built-in moved|/^draw_text(/{h;d};/^draw_self(/G
an argument left out|s/^draw_text(x, y, string)/draw_text(x, y)/
a count that disagrees|s/^camera_destroy(.*)/camera_destroy(2 arguments)/
any arguments for a fixed count|s/^camera_destroy(.*)/camera_destroy(any arguments)/
CASES
echo "datafile tool: every check passed"
