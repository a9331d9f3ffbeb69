#!/usr/bin/env bash
# One command on a fresh Debian 12 machine: install the dependencies, build everything in Release,
# install the plug-ins for the current user, and render the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/lib/portable-libraries.sh

tools/install-packages.sh

configure_linux_build build "$(uname -m)"
cmake --build build --parallel "$(nproc)"

artefacts=build/Quillmote_artefacts/Release

install_bundle() {
    local bundle=$1 folder=$2
    mkdir -p "$folder"
    rm -rf "$folder/$(basename "$bundle")"
    cp -R "$bundle" "$folder/"
    echo "Installed $folder/$(basename "$bundle")"
}

install_bundle "$artefacts/VST3/Quillmote.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Quillmote.lv2" "$HOME/.lv2"
# The VST3 factory presets where VST 3 hosts look for a user's presets of this plug-in.
presets="$HOME/.vst3/presets/Brindlecroft/Quillmote"
mkdir -p "$presets"
cp build/presets/vst3/*.vstpreset "$presets/"
echo "Installed the factory presets into $presets"
echo "The standalone app is $artefacts/Standalone/Quillmote"

# The demo renderer never overwrites without --force; these two files are its own.
(cd build && bin/quillmote-render --force)
