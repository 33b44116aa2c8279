#!/usr/bin/env bash
# fuzz-readers.sh [seconds per target] [target...]: builds the readers' libFuzzer targets with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer on) and runs each for a bounded time from its
# seeds: the JSON readers, the INI parser, the editor's map-file reader, the image decoders (PNG,
# JPEG, GIF, the texture-page format), zip extraction, the game-save reader, the web-socket frame
# reader, the engine protocol's packet cutter, the HTTP answer reader and the skeleton readers
# (JSON and atlas). The image decoders' seeds
# are the small files under tests/Files/Image/data/fuzz/; every other target writes its own
# with the runtime's writers (KK_FUZZ_SEEDS, tests/fuzz/FuzzKit.h). Prints "<target>: N runs,
# nothing found" for each; exits non-zero when a target finds a fault (the input is kept in the
# tree's artifacts/ folder). A bomb (a memory or time limit passed) is a fault too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-15}"
shift || true
jobs="${KK_JOBS:-$(nproc)}"
# KK_FUZZ_DIR names a clang sanitizer tree configured with KK_FUZZ=ON to use (test.sh's build/asan).
dir="$(cd "$root" && realpath -m "${KK_FUZZ_DIR:-build/fuzz}")"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKK_SANITIZE=ON -DKK_BUILD_BENCH=OFF -DKK_FUZZ=ON >/dev/null
fi

# target  program (in the tree)  largest input  leak check. The leak check is off where the game's
# global object is held across inputs (as the data-file loader's target holds its tables): the
# collector's references to it are not pointers that the leak checker follows.
table="
json       Files/Function/fuzz_json         65536  1
ini        Files/IO/fuzz_ini                16384  1
mapfile    Scripts/fuzz_mapfile             16384  0
png        Files/Image/fuzz_png             4096   1
jpeg       Files/Image/fuzz_jpeg            4096   1
gif        Files/Image/fuzz_gif             4096   1
qoi        Files/Image/fuzz_qoi             4096   1
zip        Files/Function/fuzz_zip          16384  1
gamesave   Files/Run/fuzz_gamesave          16384  0
websocket  Files/Networking/fuzz_websocket  16384  1
packet     Files/Networking/fuzz_packet     16384  1
http       Files/Networking/fuzz_http       16384  1
skeleton   Files/Animation/fuzz_skeleton    16384  1
"
wanted=("$@")
names=() programs=() lengths=() leaks=()
while read -r name program length leak; do
  [ -n "$name" ] || continue
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
  names+=("$name"); programs+=("$program"); lengths+=("$length"); leaks+=("$leak")
done <<<"$table"
[ ${#names[@]} -gt 0 ] || { echo "fuzz-readers.sh: no such target: ${wanted[*]}"; exit 2; }
cmake --build "$dir" --parallel "$jobs" $(printf -- '--target fuzz_%s ' "${names[@]}")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for i in "${!names[@]}"; do
  t="${names[$i]}" program="$dir/${programs[$i]}"
  # A target gives back what each input took (its resets run after each one).
  export ASAN_OPTIONS="detect_leaks=${leaks[$i]}:allocator_may_return_null=1"
  mkdir -p "$work/$t/corpus" "$work/$t/seeds" "$work/$t/found"
  seeds="$root/tests/Files/Image/data/fuzz/$t"
  if [ ! -d "$seeds" ]; then
    seeds="$work/$t/seeds"
    if ! KK_FUZZ_SEEDS="$seeds" "$program" >"$work/$t.log" 2>&1; then
      echo "fuzz_$t: writing its seeds failed"; tail -n 40 "$work/$t.log"; status=1; continue
    fi
  fi
  # The readers report bad input on standard output: keep it out of the fuzzer's log. A bomb
  # passes the memory limits (one allocation, the whole process) or the time limit of one input.
  if ! "$program" -max_total_time="$seconds" -max_len="${lengths[$i]}" -rss_limit_mb=2560 -malloc_limit_mb=1024 \
       -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$t/found/$t-" "$work/$t/corpus" "$seeds" \
       >/dev/null 2>"$work/$t.log"; then
    echo "fuzz_$t: found a fault"; tail -n 40 "$work/$t.log"
    mkdir -p "$dir/artifacts" && cp "$work/$t/found"/* "$dir/artifacts/" 2>/dev/null || true
    status=1
  else
    echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$') runs, nothing found"
  fi
done
exit $status
