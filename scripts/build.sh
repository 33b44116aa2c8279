#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configures the tree (when it is new or options are given,
# so a tree used by several scripts takes each one's options) and builds it with Ninja, with
# KK_JOBS parallel jobs (default: every processor). KK_TARGETS, when set, names the only targets to
# build (space-separated), so a program and what it needs can be built without the tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
export CCACHE_BASEDIR="$root"
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
fi
targets=()
for t in ${KK_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" --parallel "${KK_JOBS:-$(nproc)}" "${targets[@]}"
