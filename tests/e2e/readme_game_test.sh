#!/usr/bin/env bash
# The README's "Write and run a game" commands, taken from README.md and run as written (each line
# of the section that starts with "$ ", in order, in one shell) from the top of a copy of the tree
# whose build/release is this build, with an X server of its own for the windowed runs. Every
# command must succeed, and the games print what the README shows.
#   readme_game_test.sh <build dir> <source dir>
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
work="$(mktemp -d)"
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  [ -n "${KK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# The section's commands.
awk '/^## /{on = ($0 == "## Write and run a game")} on && /^    \$ /{sub(/^    \$ /, ""); print}' "$src/README.md" >"$work/commands.sh"
[ -s "$work/commands.sh" ] || { echo "no commands in the README's \"Write and run a game\" section"; exit 1; }
grep -q 'kk-runner' "$work/commands.sh" || { echo "the README's commands run no game:"; cat "$work/commands.sh"; exit 1; }

# The tree as the commands expect it: the examples' sources and build/release.
mkdir -p "$work/tree/build"
cp -r "$src/examples" "$work/tree/examples"
rm -f "$work/tree/examples"/*/*.win "$work/tree/examples"/*/*.code.json "$work/tree/examples"/*/*.kkdebug
ln -s "$build" "$work/tree/build/release"

start_xvfb "$work" || exit 1

# Each command echoed before it runs; the first failing one ends the run.
code=0
(cd "$work/tree" && env -u KK_HOST -u KK_HOST_SCRIPT SDL_VIDEODRIVER=x11 XDG_DATA_HOME="$work/save" \
   timeout 600 bash -e -x "$work/commands.sh") >"$work/console.txt" 2>&1 || code=$?
if [ "$code" -ne 0 ]; then
  echo "a README command failed (exit code $code):"
  cat "$work/console.txt"
  exit 1
fi
# Both runs of the example print its lines, and the drawing game ran its 150 frames in its window.
for line in "hello from the counter" "game over after 10 frames" "drawn for 150 frames"; do
  grep -qF "$line" "$work/console.txt" || { echo "no \"$line\" from the README's games:"; cat "$work/console.txt"; exit 1; }
done
[ "$(grep -c "game over after 10 frames" "$work/console.txt")" -ge 2 ] || { echo "the example did not run twice:"; cat "$work/console.txt"; exit 1; }
if grep -qE "Unable to find game|Failed to load the game|ERROR in|no display|warning:" "$work/console.txt"; then
  echo "the README's commands printed errors:"; cat "$work/console.txt"; exit 1
fi
echo "the README's game commands ran as written"
