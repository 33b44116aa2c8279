#!/usr/bin/env bash
# kkasm_tool_test.sh KKASM DATAFILE SOURCE_DIR: assembles a program to JSON and into a manifest,
# builds both with the data-file tool and checks that the loader binds its scripts, functions,
# variables and strings; a source error gives one line with its place and a non-zero exit.
set -uo pipefail
kkasm="$1"; datafile="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat >"$work/prog.s" <<'S'
.script greet
    push.s "hello"
    pop.v.v global.text
    push.v self.count
    call.i abs 1
    ret.v
.script twice
.args 1
    push.v arg.argument0
    call.i greet 0
    popz.v
    pushi 2
    mul.i.v
    ret.v
S
"$kkasm" "$work/prog.s" -o "$work/prog.json" || fail "assemble"
grep -qF '"name": "abs"' "$work/prog.json" || fail "no function use: $(cat "$work/prog.json")"
echo '{"header": {"game_name": "Asm"}, "bytecode": "prog.json"}' >"$work/game.json"
"$datafile" build "$work/game.json" -o "$work/game.win" --no-rooms || fail "build with a bytecode file"
"$datafile" dump "$work/game.win" >"$work/out" 2>"$work/err" || fail "dump: $(cat "$work/err")"
grep -qF 'scripts 2, code entries 2' "$work/out" || fail "dump lacks the scripts: $(cat "$work/out")"
grep -qF 'functions 1, variables 3' "$work/out" || fail "dump lacks the bindings: $(cat "$work/out")"

# Straight into a manifest: the same file.
echo '{"header": {"game_name": "Asm"}}' >"$work/inplace.json"
"$kkasm" "$work/prog.s" --manifest "$work/inplace.json" || fail "assemble into a manifest"
"$datafile" build "$work/inplace.json" -o "$work/inplace.win" --no-rooms || fail "build of the updated manifest"
cmp -s "$work/game.win" "$work/inplace.win" || fail "the manifest route wrote another file"

printf '.script bad\n    push.q 1\n' >"$work/bad.s"
"$kkasm" "$work/bad.s" -o "$work/bad.json" 2>"$work/err" && fail "a bad instruction assembled"
grep -qF 'bad.s:2: unknown instruction "push.q"' "$work/err" || fail "error text: $(cat "$work/err")"
[ -e "$work/bad.json" ] && fail "a failed assembly wrote its output"
echo "kkasm tool: ok"
