#!/usr/bin/env bash
# A new user's session in the editor's real window under Xvfb, driven through XTest
# (new_user_scenario.txt), then the saved map, the exported PNG and the window checked
# (new_user_check.py).
#   xvfb_new_user_test.sh <build dir> [--write-reference]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"
build="$1"; shift
out="$(mktemp -d)"
keep() { echo "the run's files are kept in $out"; }
status=0
bash "$here/xvfb_run.sh" "$build" "$out" "$here/new_user_scenario.txt" > "$out/log.txt" 2>&1 || status=$?
[ "$status" -eq 77 ] && { cat "$out/log.txt"; rm -rf "$out"; exit 77; }
if [ "$status" -ne 0 ]; then cat "$out/log.txt"; tail -n 40 "$out/console.txt"; keep; exit 1; fi
no_runtime_errors "$out/console.txt" || { keep; exit 1; }
python3 "$here/new_user_check.py" "$out" "$here/../../assets" "$here/data/new_user_window.png" "$@" || { keep; exit 1; }
rm -rf "$out"
echo "the new user's session saved, cleared, loaded and exported the map"
