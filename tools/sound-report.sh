#!/usr/bin/env bash
# Redraws the plots of docs/SOUND.md: builds quillmote-render and the transfer-curve printer, renders generated
# test signals through them, and writes the PNG files into docs/sound/. Prints the figures the page quotes.
# Needs python3-matplotlib and python3-numpy (tools/packages.txt); takes about 10 to 20 seconds after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! -f build/CMakeCache.txt ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --parallel "$(nproc)" --target quillmote-render quillmote_transfer_curve

# Debian's own interpreter, the one its matplotlib and numpy packages are installed for.
/usr/bin/python3 tools/sound-report/sound_report.py \
    --render build/bin/quillmote-render \
    --transfer build/tools/sound-report/quillmote_transfer_curve \
    --out docs/sound
