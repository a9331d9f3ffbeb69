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
runner=()
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
"${runner[@]}" ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
