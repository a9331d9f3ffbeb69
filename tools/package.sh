#!/usr/bin/env bash
# Builds every download into dist/, reusing the build folders that exist:
#   quillmote_VERSION_amd64.deb                  Debian and Ubuntu on x86-64 (from build/)
#   Quillmote-VERSION-linux-x86_64.tar.xz        any desktop Linux on x86-64 (the same binaries)
#   quillmote_VERSION_arm64.deb                  Debian and Ubuntu on ARM64 (from build-arm64/)
#   Quillmote-VERSION-linux-aarch64.tar.xz       any desktop Linux on ARM64 (the same binaries)
#   Quillmote-VERSION-windows-x64-setup.exe, ...-windows-x64.zip     Windows (from build-windows/)
#   SHA256SUMS
# The ARM64 and Windows downloads need tools/cross-arm64.sh and tools/cross-windows.sh to have run; without their
# build folders they are left out, with a message. tools/check-packages.sh then installs and tests what is in dist/.
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/common.sh
source_dir=$PWD
dist=$source_dir/dist
version=$(sed -n 's/^project(Quillmote VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
jobs=$(nproc)

step_label=package

# deb BUILD_DIR: the Debian package CPack makes from a Linux build folder (everything it installs built first).
deb()
{
    local build=$1 arch=$2
    cmake --build "$build" --parallel "$jobs" \
        --target Quillmote_VST3 Quillmote_LV2 Quillmote_Standalone quillmote-render quillmote_man_pages quillmote_debian_changelog \
        quillmote_changelog
    rm -rf "$build/package"
    cpack --config "$build/CPackConfig.cmake" -B "$build/package" > "$build/cpack.log" || { cat "$build/cpack.log"; return 1; }
    cp "$build/package/quillmote_${version}_$arch.deb" "$dist/"
    echo "$dist/quillmote_${version}_$arch.deb"
}

# What a portable binary may load from the system: the C library and what every desktop Linux has: FreeType, ALSA,
# and zlib, which FreeType itself needs.
portable_needed=(libc.so.6 libm.so.6 ld-linux-x86-64.so.2 ld-linux-aarch64.so.1 libfreetype.so.6 libz.so.1 libasound.so.2)

# check_needed BINARY...: fails on any needed library outside that list.
check_needed()
{
    local failed=0 binary library
    for binary in "$@"; do
        local needed
        needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
        echo "$(basename "$binary") needs: $needed"
        for library in $needed; do
            if [[ " ${portable_needed[*]} " != *" $library "* ]]; then
                echo "package: $binary needs $library, which a desktop Linux may lack" >&2
                failed=1
            fi
        done
    done
    return "$failed"
}

# check_headless BINARY: the LV2 plug-in loads on a board without a desktop, so it needs no GUI, font or sound library.
check_headless()
{
    local needed
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    if [[ "$needed" =~ (libX|libxcb|libfreetype|libfontconfig|libasound|libGL|libpng|libjpeg) ]]; then
        echo "package: $1 needs $needed, but the LV2 plug-in must link no GUI, font or sound library" >&2
        return 1
    fi
}

# The newest GNU C library symbol version any of the binaries asks for: the oldest C library they run on.
oldest_glibc()
{
    local binary
    for binary in "$@"; do
        readelf --dyn-syms -W "$binary" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' || true
    done | sed 's/GLIBC_//' | sort -Vu | tail -n 1
}

# archive BUILD_DIR ARCH DEB_ARCH: the archive for any desktop Linux, from the same build as the Debian package (its
# binaries link everything but the C library and what every desktop has statically, see cmake/SystemLibraries.cmake).
archive()
{
    local build=$1 arch=$2 deb_arch=$3
    local name=Quillmote-$version-linux-$arch
    local installed=$build/package/installed stage=$build/package/stage/$name
    rm -rf "$installed" "$build/package/stage"
    cmake --install "$build" --prefix "$installed" --strip > /dev/null
    mkdir -p "$stage"
    mv "$installed/lib/vst3/Quillmote.vst3" "$installed/lib/lv2/Quillmote.lv2" "$installed/bin/quillmote" \
        "$installed/bin/quillmote-render" "$stage/"
    cp "$installed/share/icons/hicolor/256x256/apps/quillmote.png" "$installed/share/applications/quillmote.desktop" "$stage/"
    mv "$installed/share/doc/quillmote/examples" "$stage/"
    mv "$installed/share/vst3/presets/Brindlecroft/Quillmote" "$stage/vst3-presets"
    cp LICENSE THIRD-PARTY-NOTICES.txt CHANGELOG.md "$stage/"

    local binaries=("$stage/Quillmote.vst3/Contents/$arch-linux/Quillmote.so" "$stage/Quillmote.lv2/libQuillmote.so"
        "$stage/Quillmote.lv2/libQuillmoteUI.so" "$stage/quillmote" "$stage/quillmote-render")
    check_needed "${binaries[@]}"
    check_headless "$stage/Quillmote.lv2/libQuillmote.so"
    local glibc
    glibc=$(oldest_glibc "${binaries[@]}")
    echo "$name needs the GNU C library $glibc or newer"
    sed -e "s/@QUILLMOTE_VERSION@/$version/g" -e "s/@QUILLMOTE_ARCH@/$arch/g" -e "s/@QUILLMOTE_GLIBC@/$glibc/g" \
        -e "s/@QUILLMOTE_DEB_ARCH@/$deb_arch/g" \
        packaging/linux/README.txt > "$stage/README.txt"

    # The same bytes from the same files: sorted, owned by root, dated by the last commit.
    local stamp
    stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$build/package/stage" -cf - "$name" \
        | xz -6 -T"$jobs" > "$dist/$name.tar.xz"
    echo "$dist/$name.tar.xz"
}

linux_amd64()
{
    if [[ ! -f build/CMakeCache.txt ]]; then
        (source tools/lib/portable-libraries.sh && configure_linux_build build x86_64)
    fi
    deb build amd64
    archive build x86_64 amd64
}

# The ARM64 downloads, from the build tools/cross-arm64.sh made. dpkg-shlibdeps, which CPack runs, reads the binaries
# with the cross binutils and the dependencies from the arm64 libraries installed through multiarch.
linux_arm64()
{
    if [[ ! -f build-arm64/CMakeCache.txt ]]; then
        echo "package: no ARM64 build (tools/cross-arm64.sh makes it): no ARM64 downloads"
        return
    fi
    DEB_HOST_ARCH=arm64 deb build-arm64 arm64
    archive build-arm64 aarch64 arm64
}

# The Windows installer and zip, from the build tools/cross-windows.sh made.
windows()
{
    local build=build-windows
    local artefacts=$build/Quillmote_artefacts/Release
    if [[ ! -f "$artefacts/Standalone/Quillmote.exe" ]]; then
        echo "package: no Windows build (tools/cross-windows.sh makes it): no Windows downloads"
        return
    fi
    # Absolute: makensis reads relative paths from the script's folder.
    local name=Quillmote-$version-windows-x64 stage=$source_dir/$build/stage/Quillmote-$version-windows-x64
    rm -rf "$build/stage"
    mkdir -p "$stage"
    cp -R "$artefacts/VST3/Quillmote.vst3" "$stage/"
    cp "$artefacts/Standalone/Quillmote.exe" "$build/bin/quillmote-render.exe" "$stage/"
    mkdir -p "$stage/VST3 Presets"
    cp "$build"/presets/vst3/*.vstpreset "$stage/VST3 Presets/"
    # The uninstaller deletes the factory presets by name, and nothing a user saved beside them.
    local preset
    for preset in "$stage/VST3 Presets"/*.vstpreset; do
        echo "    Delete \"\$APPDATA\\VST3 Presets\\\${PUBLISHER}\\\${PRODUCT}\\$(basename "$preset")\""
    done > "$build/stage/presets-uninstall.nsh"
    x86_64-w64-mingw32-strip "$stage/Quillmote.exe" "$stage/quillmote-render.exe" \
        "$stage/Quillmote.vst3/Contents/x86_64-win/Quillmote.vst3"
    # Text files with Windows line ends, so that Notepad shows them as meant.
    sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
    sed 's/$/\r/' THIRD-PARTY-NOTICES.txt > "$stage/THIRD-PARTY-NOTICES.txt"
    sed 's/$/\r/' CHANGELOG.md > "$stage/CHANGELOG.txt"
    sed -e "s/@QUILLMOTE_VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt > "$stage/README.txt"

    local icon
    icon=$(find "$build/Quillmote_artefacts" -maxdepth 3 -name icon.ico | head -n 1)
    makensis -WX -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$dist/$name-setup.exe" \
        ${icon:+-DICON="$source_dir/$icon"} packaging/windows/quillmote.nsi
    echo "$dist/$name-setup.exe"

    rm -f "$dist/$name.zip"
    (cd "$build/stage" && zip -qrX "$dist/$name.zip" "$name")
    echo "$dist/$name.zip"
}

checksums()
{
    (cd "$dist" && shopt -s nullglob && sha256sum -- *.deb *.tar.xz *.exe *.zip > SHA256SUMS)
    cat "$dist/SHA256SUMS"
    ls -l "$dist"
}

step tools/install-packages.sh tools/packages-packaging.txt
rm -rf "$dist"
mkdir -p "$dist"
# The three platforms' downloads share nothing, and most of their time goes to one process at a time (CPack and
# dpkg-shlibdeps, xz, makensis), so they are made side by side; each one's output is printed when all are done.
side_by_side "step linux_amd64" "step linux_arm64" "step windows"
step checksums
