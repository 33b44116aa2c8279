#!/usr/bin/env bash
# The full soak runs on the headless host: the editor with 100,000 frames of seeded random input,
# then a game with a real game's allocation churn (tests/e2e/data/churn.s) for as many frames; each
# with no crash, no script error, and resident memory that stopped growing after the warm-up.
#   scripts/soak.sh [--seed S] [--frames N] [--out DIR]     (builds build/release first)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
python3 tests/e2e/soak.py build/release --frames 100000 "$@"
exec python3 tests/e2e/soak.py build/release --frames 100000 --game tests/e2e/data/churn.json "$@"
