#!/usr/bin/env bash
# One command on a fresh Debian 12 machine: install the dependencies, build everything in Release,
# and install the plug-ins for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"

artefacts=build/Quillmote_artefacts/Release
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quillmote.vst3"
cp -R "$artefacts/VST3/Quillmote.vst3" "$HOME/.vst3/"
echo "Installed the VST3 plug-in into $HOME/.vst3/Quillmote.vst3"
echo "The standalone app is $artefacts/Standalone/Quillmote"
