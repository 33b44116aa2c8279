#!/usr/bin/env bash
# Runs the program in a real window on an X server of its own and drives it with a kk-xinput
# scenario, then closes it and the server. Every wait is bounded.
#
#   xvfb_run.sh BUILD_DIR OUT_DIR SCENARIO [runtime options...]
#
# OUT_DIR receives console.txt (the program's output), save/ (the save area's root, so the save
# area is OUT_DIR/save/<game name>/), exit.txt (the program's exit code) and whatever the scenario
# writes (its `shot` files, given relative to OUT_DIR: the scenario runs there). SCENARIO is a
# kk-xinput command file; it normally starts with `window`. Exit code: 0 when the scenario
# succeeded and the program closed cleanly; 77 when there is no Xvfb; 1 otherwise. The program is
# map-creator, or kk-runner when KK_XVFB_PROGRAM names it.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build="$(cd "$1" && pwd)"; out="$2"; scenario="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"; shift 3
command -v Xvfb > /dev/null || { echo "Xvfb is not installed"; exit 77; }
mkdir -p "$out/save"
out="$(cd "$out" && pwd)"

xpid=""; ppid_=""
stop() {   # stop PID: TERM, then KILL after 10 s
  local pid="$1" i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2> /dev/null || return 0
  for i in $(seq 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
}
cleanup() { stop "$ppid_"; stop "$xpid"; rm -f "$out/.display"; }
trap cleanup EXIT

start_xvfb "$out" || exit 1

(cd "$out" && exec env -u KK_HOST -u KK_HOST_SCRIPT SDL_VIDEODRIVER=x11 XDG_DATA_HOME="$out/save" \
   "$build/$([ "${KK_XVFB_PROGRAM:-}" = kk-runner ] && echo runner/kk-runner || echo Win32/map-creator)" "$@") > "$out/console.txt" 2>&1 &
ppid_=$!

status=0
(cd "$out" && timeout 600 "$build/tools/e2e/kk-xinput" -display "$DISPLAY" -f "$scenario") || status=1

# Close the window as a person would; the program must end by itself.
if kill -0 "$ppid_" 2> /dev/null; then
  "$build/tools/e2e/kk-xinput" -display "$DISPLAY" -e "window 10; close" > /dev/null 2>&1 || true
  for i in $(seq 600); do kill -0 "$ppid_" 2> /dev/null || break; sleep 0.1; done
fi
if kill -0 "$ppid_" 2> /dev/null; then
  echo "the program did not end after its window was closed"
  status=1
  stop "$ppid_"
fi
code=0
wait "$ppid_" 2> /dev/null || code=$?
ppid_=""
echo "$code" > "$out/exit.txt"
if [ "$code" -ne 0 ] && [ "$status" -eq 0 ]; then
  echo "the program exited $code:"
  tail -n 30 "$out/console.txt"
  status=1
fi
exit $status
