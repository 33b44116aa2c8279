#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program with the given options.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
scripts/deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
exec build/release/Win32/map-creator "$@"
