#!/usr/bin/env bash
# gtest-whole.sh <build-dir> [seed]: runs every GoogleTest program of the build folder once as a
# whole, in one process and in shuffled order, several programs at a time (KK_JOBS, default: every
# processor). ctest starts a process per test; this run catches state one test leaves to the next.
# The seed (1..99999, default: a random one, or KK_GTEST_SEED) is printed, and each failing program
# is named with the command that replays its order. A program that runs longer than
# KK_WHOLE_TIMEOUT seconds (default 300) is stopped and counts as failed. Exits non-zero when a
# program fails.
set -uo pipefail
dir="$(cd "$1" && pwd)"
seed="${2:-${KK_GTEST_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}}"
jobs="${KK_JOBS:-$(nproc)}"
limit="${KK_WHOLE_TIMEOUT:-300}"
logs="$(mktemp -d "${TMPDIR:-/tmp}/kk-whole.XXXXXX")"
trap 'rm -rf "$logs"' EXIT

mapfile -t programs < <(find "$dir" -maxdepth 1 -type f -name 'test_*' -perm -u+x -printf '%f\n' | sort)
# Programs not yet clean run whole (tests/whole-pending.txt) are named, not run.
pending_list="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/whole-pending.txt"
mapfile -t pending < <(sed 's/#.*//' "$pending_list" 2>/dev/null | tr -d ' \t' | grep -v '^$')
kept=()
for p in "${programs[@]}"; do
  if printf '%s\n' "${pending[@]}" | grep -qx "$p"; then echo "gtest-whole: $p is not yet clean run whole (tests/whole-pending.txt)"; else kept+=("$p"); fi
done
programs=("${kept[@]}")
if [ "${#programs[@]}" -eq 0 ]; then
  echo "gtest-whole: no test programs in $dir" >&2
  exit 1
fi
echo "gtest-whole: ${#programs[@]} programs in $dir, shuffled with seed $seed"

# One program: its output goes to a log of its own; its status is kept beside it.
export dir seed logs limit
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c '
  cd "$dir" && timeout "$limit" ./"$1" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 >"$logs/$1.log" 2>&1
  echo $? >"$logs/$1.rc"' _ {}

status=0
for p in "${programs[@]}"; do
  rc="$(cat "$logs/$p.rc" 2>/dev/null || echo 1)"
  if [ "$rc" != 0 ]; then
    status=1
    [ "$rc" = 124 ] && echo "---- $p ran past ${limit}s and was stopped"
    echo "---- $p failed (exit $rc); replay: (cd $dir && ./$p --gtest_shuffle --gtest_random_seed=$seed)"
    tail -n 60 "$logs/$p.log"
  fi
done
if [ "$status" = 0 ]; then echo "gtest-whole: every program passed (seed $seed)"; fi
exit $status
