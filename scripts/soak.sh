#!/usr/bin/env bash
# The editor's full soak run on the headless host: 100,000 frames of seeded random input, then no
# crash, no script error, and resident memory that stopped growing after the warm-up.
#   scripts/soak.sh [--seed S] [--frames N] [--out DIR]     (builds build/release first)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
exec python3 tests/e2e/soak.py build/release --frames 100000 "$@"
