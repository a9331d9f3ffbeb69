#!/usr/bin/env bash
# Cross-builds Quillmote for Windows x64 with Debian's MinGW-w64 GCC and tests the result under Wine:
#   build-windows/Quillmote_artefacts/Release/VST3/Quillmote.vst3        the VST3 bundle
#   build-windows/Quillmote_artefacts/Release/Standalone/Quillmote.exe   the standalone app
#   build-windows/bin/quillmote-render.exe                               the offline renderer
# It installs the packages of tools/packages-windows.txt, builds the libraries of tools/debian-sources.txt (codecs,
# libebur128, Highway) from Debian's source packages into a cache outside the checkout, checks that the binaries need
# no DLL beyond Windows' own, and runs tools/lib/wine-tests.sh (unit tests, renderer against the Linux build, VST3
# host) under Wine.
#
#   tools/cross-windows.sh
#   QUILLMOTE_WINDOWS_CACHE=/some/dir tools/cross-windows.sh   # where the codec sources and builds are kept
#   QUILLMOTE_NATIVE_BUILD=build tools/cross-windows.sh         # the Linux build whose renderer is the reference
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/common.sh
source_dir=$PWD

build_dir=$source_dir/build-windows
cache_dir=${QUILLMOTE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmote/windows}
native_build=${QUILLMOTE_NATIVE_BUILD:-$source_dir/build}
toolchain=$source_dir/cmake/toolchains/x86_64-w64-mingw32.cmake
jobs=2

export QUILLMOTE_WINDOWS_PREFIX=$cache_dir/prefix
# Windows-only commands that JUCE's build steps call, as no-ops on this Linux host.
export PATH=$source_dir/tools/lib/windows-shims:$PATH
# One Wine prefix of our own for the whole run (Highway's build runs its target lister under Wine, then the tests):
# quiet, and without the .NET and HTML engines Wine would offer to download.
export WINEPREFIX=$build_dir/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

source tools/lib/windows-libraries.sh

tools/install-packages.sh tools/packages-windows.txt
build_windows_libraries

# The tests are listed when CTest runs them (under Wine and a display) rather than by Wine during the build.
cmake -S . -B "$build_dir" -G Ninja --toolchain "$toolchain" \
    -DJUCE_DIR="$juce_dir" \
    -DCMAKE_BUILD_TYPE=Release \
    -DQUILLMOTE_BUILD_BENCHMARKS=OFF \
    -DQUILLMOTE_BUILD_ARTWORK=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
cmake --build "$build_dir" --parallel "$jobs"

tools/lib/windows-imports.sh \
    "$build_dir/Quillmote_artefacts/Release/VST3/Quillmote.vst3/Contents/x86_64-win/Quillmote.vst3" \
    "$build_dir/Quillmote_artefacts/Release/Standalone/Quillmote.exe" \
    "$build_dir/bin/quillmote-render.exe"

if [[ ! -x "$native_build/bin/quillmote-render" ]]; then
    (source tools/lib/portable-libraries.sh && configure_linux_build "$native_build" x86_64)
    cmake --build "$native_build" --parallel "$jobs" --target quillmote-render
fi

# Wine draws JUCE's message window and the editor tests on an X display; a virtual one does when there is none.
with_display tools/lib/wine-tests.sh "$build_dir" "$native_build/bin/quillmote-render"
