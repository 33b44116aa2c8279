#!/usr/bin/env bash
# Installs what is missing, builds, runs every test; then runs the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
scripts/deps.sh

jobs="$(nproc)"
status=0

scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
(cd build/release && ctest --output-on-failure -j "$jobs" --timeout 300) || status=1

scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Release -DKK_SANITIZE=ON -DKK_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every GoogleTest program; the asset checks (label assets) are plain scripts and run once above.
(cd build/asan && ctest --output-on-failure -j "$jobs" -LE "^assets$" --timeout 600) || status=1

exit $status
