#!/usr/bin/env bash
# The README's example game, as a user runs it: kk-runner on the headless host runs hello.win until
# the game ends itself, and the console shows its events in frame order.
#   runner_example_test.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
game="$build/examples/hello/hello.win"
[ -f "$game" ] || { echo "no example game at $game"; exit 1; }

status=0
XDG_DATA_HOME="$out/save" KK_HOST=headless timeout 120 "$build/runner/kk-runner" "$game" >"$out/console.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "kk-runner exited $status"; cat "$out/console.txt"; exit 1; }
no_runtime_errors "$out/console.txt"
# The lines the game prints, in order, and nothing of the editor.
grep -E '^(hello|alarm|spark|game over)' "$out/console.txt" >"$out/lines.txt" || true
cat >"$out/want.txt" <<'WANT'
hello from the counter
alarm 0 rang after 2 steps
spark made
spark gone
game over after 10 frames
WANT
diff -u "$out/want.txt" "$out/lines.txt" || { echo "the example game printed other lines:"; cat "$out/console.txt"; exit 1; }
echo "the example game ran and ended itself"
