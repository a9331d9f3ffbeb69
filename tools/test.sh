#!/usr/bin/env bash
# Runs the whole test suite against the Release build (building what changed first).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! -f build/CMakeCache.txt ]]; then
    source tools/lib/portable-libraries.sh
    configure_linux_build build "$(uname -m)"
fi
cmake --build build --parallel "$(nproc)"

# The editor and host tests need a display; a virtual one does when there is none.
source tools/lib/common.sh
with_display ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
