#!/usr/bin/env bash
# fuzz-images.sh [seconds per target]: builds the image decoders' libFuzzer targets with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs each from the seed files under
# tests/Files/Graphics/data/fuzz/ for a bounded time. Exits non-zero when a target finds a fault.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-15}"
dir="$root/build/fuzz"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKK_SANITIZE=ON -DKK_BUILD_BENCH=OFF -DKK_FUZZ=ON >/dev/null
fi
targets=(png jpeg gif qoi)
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  # The decoders report bad input on standard output: keep it out of the fuzzer's log.
  if ! "$dir/Files/Graphics/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=3072 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$work/$t/" "$work/$t" "$root/tests/Files/Graphics/data/fuzz/$t" \
       >/dev/null 2>"$work/$t.log"; then
    echo "fuzz_$t: found a fault"; tail -n 40 "$work/$t.log"
    mkdir -p "$root/build/fuzz/artifacts" && cp "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* \
      "$work/$t"/oom-* "$root/build/fuzz/artifacts/" 2>/dev/null || true
    status=1
  else
    echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$') runs, nothing found"
  fi
done
exit $status
