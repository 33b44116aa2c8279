#!/usr/bin/env bash
# Installs what is missing, builds, runs every test (the end-to-end ones, label e2e, after the
# others) and every test program once more as a whole, in shuffled order; then runs the unit and end-to-end tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, fuzzes the data-file loader briefly, and runs the thread tests under
# ThreadSanitizer.
# Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
scripts/deps.sh

# Every test writes its temporary files into a folder of this run, so files left by an earlier run
# can neither make a test pass nor fail.
TMPDIR="$(mktemp -d "${TMPDIR:-/tmp}/kk-test.XXXXXX")"
export TMPDIR TEST_TMPDIR="$TMPDIR/"
trap 'rm -rf "$TMPDIR"' EXIT

jobs="$(nproc)"
status=0
# The whole-program runs shuffle with one seed, printed, so a failing order replays.
# KK_GTEST_SEED=random draws a new order each run.
seed="${KK_GTEST_SEED:-7}"
[ "$seed" = random ] && seed="$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))"

scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
(cd build/release && ctest --output-on-failure -j "$jobs" --timeout 300 -LE "^e2e$") || status=1
# End to end (label e2e): the editor in real windows on X servers of their own and on the headless
# host, one test at a time since each drives a whole program.
(cd build/release && ctest --output-on-failure -L "^e2e$" --timeout 900) || status=1
KK_JOBS="$jobs" scripts/gtest-whole.sh build/release "$seed" || status=1

scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Release -DKK_SANITIZE=ON -DKK_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every GoogleTest program; the asset checks (label assets) are plain scripts and run once above.
(cd build/asan && ctest --output-on-failure -j "$jobs" -LE "^(assets|e2e)$" --timeout 600) || status=1
KK_JOBS="$jobs" scripts/gtest-whole.sh build/asan "$seed" || status=1
(cd build/asan && ctest --output-on-failure -L "^e2e$" --timeout 1800) || status=1
# The programs that load and unload whole data files, once more with leak detection: what a load
# makes, the unload gives back.
for t in test_data test_resource test_room test_run; do
  if ! out="$(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 ./$t --gtest_shuffle --gtest_random_seed="$seed" 2>&1)"; then
    printf '%s\n' "$out" | tail -n 60
    echo "leak check failed: $t (seed $seed)"
    status=1
  fi
done

# The data-file loader under libFuzzer for a few seconds, seeded from builder-written files.
KK_JOBS="$jobs" scripts/fuzz-datafile.sh 20 || status=1

# The thread code once more under ThreadSanitizer: only the programs holding the thread tests.
if [ ! -f build/tsan/build.ninja ]; then
  cmake -S "$root" -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DKK_TSAN=ON -DKK_BUILD_BENCH=OFF
fi
cmake --build build/tsan --parallel "$jobs" --target test_platform test_code
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build/tsan && ctest --output-on-failure -j "$jobs" --timeout 600 \
  -R "^(ThreadMutex|ThreadRecord|JobPool|RingBuffer|GCThread)\.") || status=1

exit $status
