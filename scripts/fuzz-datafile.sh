#!/usr/bin/env bash
# fuzz-datafile.sh [seconds]: builds the data-file loader's libFuzzer target with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs it for a bounded time from seed
# files the data-file builder writes from the manifests under tests/Files/Data/data/. Exits
# non-zero when the fuzzer finds a fault (the input is kept in the tree's artifacts/ folder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
jobs="${KK_JOBS:-$(nproc)}"
# KK_FUZZ_DIR names a clang sanitizer tree configured with KK_FUZZ=ON to use (test.sh's build/asan).
dir="$(cd "$root" && realpath -m "${KK_FUZZ_DIR:-build/fuzz}")"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKK_SANITIZE=ON -DKK_BUILD_BENCH=OFF -DKK_FUZZ=ON >/dev/null
fi
cmake --build "$dir" --parallel "$jobs" --target fuzz_datafile datafile

# Seeds: the builder of the same tree writes one file per manifest.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/corpus"
for m in "$root"/tests/Files/Data/data/*.json; do
  ASAN_OPTIONS=detect_leaks=0 "$dir/tools/datafile/datafile" build "$m" -o "$work/seeds/$(basename "$m" .json).win"
done

# State kept between inputs (tables emptied by the next load) is not a leak of the input.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if ! "$dir/Files/Data/fuzz_datafile" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=3072 -timeout=10 \
     -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$work/seeds" >/dev/null 2>"$work/log"; then
  echo "fuzz_datafile: found a fault"; tail -n 40 "$work/log"
  mkdir -p "$dir/artifacts" && cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$dir/artifacts/" 2>/dev/null || true
  exit 1
fi
echo "fuzz_datafile: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs, nothing found"
