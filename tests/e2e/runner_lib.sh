# Helpers of the bytecode-game tests run by kk-runner (sourced after setting `build`): each game is
# written as assembly and a manifest in $work/NAME/, built with kkasm and datafile as a user would,
# run on the headless host and judged by the lines it prints and its exit code.
work="$(mktemp -d)"
trap '[ -n "${KK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$game]: $*"; failures=$((failures + 1)); }

# make_game NAME [-g]: assembles $work/NAME/game.s into the manifest $work/NAME/game.json and builds
# $work/NAME/game.win; -g records the source lines (the debug side file beside it).
make_game() {
  local d="$work/$1"
  "$build/tools/assembler/kkasm" ${2:-} "$d/game.s" -o "$d/code.json" || return 1
  "$build/tools/datafile/datafile" build "$d/game.json" -o "$d/game.win" || return 1
}

# run_game NAME [OPTION...]: runs it, with the command-line options after the game file, until it
# ends; console in $work/NAME/console.txt, exit code in $code.
run_game() {
  local d="$work/$1"
  shift
  code=0
  XDG_DATA_HOME="$d/save" KK_HOST=headless timeout 120 "$build/runner/kk-runner" "$d/game.win" "$@" \
    >"$d/console.txt" 2>&1 || code=$?
}

# lines NAME: the game's own lines (those it prints with a "> " mark), marks taken off.
lines() { sed -n 's/^> //p' "$work/$1/console.txt"; }

# one_object_manifest NAME GAME OBJECT EVENTS [KEYS [OBJECT_KEYS]]: the manifest of a game with one
# object type (EVENTS its JSON event list) placed once in its one room; KEYS are more top-level
# keys of the manifest, OBJECT_KEYS more keys of the object type (each with a trailing comma).
one_object_manifest() {
  cat >"$work/$1/game.json" <<J
{"header": {"game_name": "$2"}, "bytecode": "code.json", ${5:-}
 "objects": [{"name": "$3", ${6:-} "events": $4}],
 "rooms": [{"name": "rm", "views_enabled": false,
            "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
            "instances": [{"id": 100001, "object": "$3"}]}],
 "room_order": [0]}
J
}

expect_lines() {
  local got="$work/$game/got.txt" want="$work/$game/want.txt"
  lines "$game" >"$got"
  cat >"$want"
  diff -u "$want" "$got" >"$work/$game/diff.txt" || { fail "printed other lines:"; cat "$work/$game/diff.txt"; tail -40 "$work/$game/console.txt"; }
}

# The log routine every game shares: log(text) prints "> text".
LOG_SCRIPT='
.script log
.args 1
    push.s "> "
    push.v arg.argument0
    add.v.s
    call.i show_debug_message 1
    popz.v
    exit.i
'


# A Step entry's frame count: global.f (0 from the Create event) goes up by one.
COUNT_FRAME='
    push.v global.f
    push.d 1
    add.d.v
    pop.v.v global.f'

# The end of a code entry that ends the game.
END_GAME='
    call.i game_end 0
    popz.v
    exit.i'

# play NAME CODE: builds the game and runs it until it ends, failing unless it exits with CODE;
# false (after failing) when it does not build.
play() {
  make_game "$1" || { fail "the game did not build"; return 1; }
  run_game "$1"
  [ "$code" -eq "$2" ] || fail "exit code $code, not $2"
}
