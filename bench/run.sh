#!/usr/bin/env bash
# Builds and runs every benchmark program and prints one line per comparison:
#   <group>_vs_<reference> ratio=<ours / reference>
# Benchmarks are named <group>/<implementation>[/<args>]; the implementation "ours" is compared
# with every other implementation of the same group and arguments, measured in the same run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKK_BUILD_BENCH=ON >/dev/null
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for b in build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  # The report goes to its own file: programs may print on standard output.
  "$b" --benchmark_out="$out/$(basename "$b").json" --benchmark_out_format=json --benchmark_min_time=0.2 "$@" >/dev/null
done
python3 "$root/bench/ratios.py" "$out"/*.json
