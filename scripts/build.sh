#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configures (once) and builds the tree with Ninja, with
# KK_JOBS parallel jobs (default: every processor).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
export CCACHE_BASEDIR="$root"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
fi
cmake --build "$dir" --parallel "${KK_JOBS:-$(nproc)}"
