#!/usr/bin/env bash
# Installs the downloads tools/package.sh put into dist/ and tests them as installed:
#   - the amd64 Debian package: lintian; apt-get installs it with its dependencies; the VST 3 host tests load
#     /usr/lib/vst3/Quillmote.vst3, the LV2 tests find it in /usr/lib/lv2 through lilv, /usr/bin/quillmote-render
#     renders under the ceiling; apt-get purge then leaves none of its files;
#   - the arm64 Debian package: lintian, its architecture, its files against the amd64 package's;
#   - the portable archives, each unpacked into a minimal Debian 12 root of its architecture (debootstrap's minbase
#     with the libraries any desktop has, cached in ~/.cache/quillmote/roots; the aarch64 binaries run in theirs under
#     qemu): every binary finds its libraries, the plug-ins load and hand out their entry points, the renderer renders;
#   - the Windows installer under Wine, in a new prefix: a silent install, the VST 3 host tests on the installed
#     bundle, the installed renderer, and a silent uninstall that leaves nothing behind.
# Needs root (apt-get, chroot) and the build folders package.sh used.
#   tools/check-packages.sh [CHECK...]     # all of deb_amd64 deb_arm64 portable_x86_64 portable_aarch64 windows
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
version=$(sed -n 's/^project(Quillmote VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dist=$source_dir/dist
work=$source_dir/build/package-checks
roots_cache=${QUILLMOTE_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmote/roots}
settings=(--ceiling -1 --drive 9 --color 0.7 --format wav:32 --force)

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
apt_get=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q)

source tools/lib/common.sh
step_label=check-packages

fail()
{
    echo "check-packages: $*" >&2
    return 1
}

# The demo's drums and bass, unprocessed, from the regular build's renderer: the input every check renders, and
# that renderer's output with the same settings, the reference.
write_reference()
{
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && "$source_dir/build/bin/quillmote-render" --bypass --format wav:24 > /dev/null 2>&1 \
        && mv quillmote-demo.wav input.wav && rm quillmote-demo.png)
    build/bin/quillmote-render "$work/input.wav" "$work/reference.wav" "${settings[@]}" > /dev/null
}

# compare_with_reference RENDER TOLERANCE: the same samples as the reference, within TOLERANCE, and under the ceiling.
compare_with_reference()
{
    python3 tools/lib/compare-renders.py "$work/reference.wav" "$1" -1 "$2"
}

# Errors and warnings fail; the pedantic and informational tags are shown. The package's own overrides apply.
lint()
{
    local status=0 output
    output=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning "$1" 2>&1) || status=$?
    output=$(grep -v "running with root privileges" <<< "$output" || true)
    echo "lintian $(basename "$1"):"
    echo "${output:-no tags}"
    [[ $status -eq 0 ]] || fail "lintian reports errors or warnings for $1"
}

deb_amd64()
{
    local deb=$dist/quillmote_${version}_amd64.deb
    lint "$deb"
    "${apt_get[@]}" install --no-install-recommends "$deb" > "$work/apt-install.log" || { cat "$work/apt-install.log"; return 1; }
    grep -E "^(Depends|Installed-Size)" <(dpkg-query -s quillmote)
    dpkg -L quillmote > "$work/deb-files.txt"

    local failed=0
    [[ $(dpkg-query -W -f='${Version}' quillmote) == "$version-1" ]] || fail "the installed package is not $version-1" || failed=1
    /usr/bin/quillmote-render --version | grep "^quillmote-render $version," || fail "quillmote-render is not $version" || failed=1
    for doc in changelog.gz changelog.Debian.gz examples/render-catalogue.sbatch; do
        [[ -f /usr/share/doc/quillmote/$doc ]] || fail "the package has no /usr/share/doc/quillmote/$doc" || failed=1
    done
    QUILLMOTE_VST3_BUNDLE=/usr/lib/vst3/Quillmote.vst3 QUILLMOTE_VST3_PRESETS=/usr/share/vst3/presets/Brindlecroft/Quillmote \
        with_display ctest --test-dir build -L '^host$' \
        --output-on-failure --parallel "$(nproc)" || failed=1
    QUILLMOTE_LV2_PATH=/usr/lib/lv2 QUILLMOTE_RENDER=/usr/bin/quillmote-render with_display ctest --test-dir build -L '^lv2$' \
        --output-on-failure || failed=1
    /usr/bin/quillmote-render "$work/input.wav" "$work/installed.wav" "${settings[@]}" > /dev/null || failed=1
    echo -n "/usr/bin/quillmote-render: "
    compare_with_reference "$work/installed.wav" 0 || failed=1
    man -w quillmote-render > /dev/null || { echo "no man page for quillmote-render" >&2; failed=1; }

    "${apt_get[@]}" purge quillmote > /dev/null
    local left=()
    while read -r path; do
        # Folders other packages share stay, as they should; nothing of ours may.
        if [[ -e "$path" && ( ! -d "$path" || "$path" == *[Qq]uillmote* ) ]]; then
            left+=("$path")
        fi
    done < "$work/deb-files.txt"
    if [[ ${#left[@]} -gt 0 ]]; then
        echo "check-packages: apt-get purge left ${left[*]}" >&2
        failed=1
    else
        echo "apt-get purge quillmote left none of its $(wc -l < "$work/deb-files.txt") paths"
    fi
    return "$failed"
}

# The paths a Debian package holds, with the architecture's folder of the VST3 bundle written as ARCH.
deb_paths()
{
    dpkg-deb --contents "$1" | awk '{ print $6 }' | sed -E 's,/(x86_64|aarch64)-linux/,/ARCH-linux/,' | sort
}

# The arm64 package, which this machine cannot install: lintian, its architecture and dependencies, the same files as
# the amd64 package, and only ARM64 code in it.
deb_arm64()
{
    local deb=$dist/quillmote_${version}_arm64.deb
    if [[ ! -f "$deb" ]]; then
        echo "no $deb to check"
        return
    fi
    lint "$deb"
    local failed=0
    [[ $(dpkg-deb --field "$deb" Architecture) == arm64 ]] || fail "$deb is not for arm64" || failed=1
    echo "Depends: $(dpkg-deb --field "$deb" Depends)"
    if ! diff <(deb_paths "$dist/quillmote_${version}_amd64.deb") <(deb_paths "$deb"); then
        echo "check-packages: the arm64 package's files differ from the amd64 package's (< amd64, > arm64)" >&2
        failed=1
    fi
    local unpacked=$work/deb-arm64 file machines
    rm -rf "$unpacked"
    dpkg-deb --extract "$deb" "$unpacked"
    machines=$(find "$unpacked" -type f | while read -r file; do
        readelf -h "$file" 2> /dev/null | sed -n "s,^ *Machine: *,${file#"$unpacked"}: ,p"
    done)
    echo "$machines"
    [[ -n "$machines" ]] || fail "$deb holds no binaries" || failed=1
    if grep -v "AArch64$" <<< "$machines"; then
        echo "check-packages: $deb holds binaries for another machine" >&2
        failed=1
    fi
    return "$failed"
}

# The libraries any desktop Linux has, and a font: what the portable binaries may take from the system.
root_packages=libx11-6,libxext6,libxrandr2,libxinerama1,libxcursor1,libxrender1,libfreetype6,libfontconfig1,fonts-dejavu-core,libasound2

# minimal_root FOLDER ARCH: a minbase Debian 12 root for ARCH (amd64 or arm64) in FOLDER, from the cache when it has
# one. An arm64 root cannot run its own package scripts here (no binfmt_misc), so debootstrap only fetches its
# packages and they are unpacked unconfigured: enough to find and load libraries.
minimal_root()
{
    local folder=$1 arch=$2
    local cached=$roots_cache/bookworm-minbase-$arch-$(echo "$root_packages" | sha256sum | cut -c1-12).tar.zst
    if [[ ! -f "$cached" ]]; then
        local mirror fresh=$work/fresh-root
        mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
        rm -rf "$fresh"
        if [[ "$arch" == amd64 ]]; then
            debootstrap --variant=minbase --include="$root_packages" bookworm "$fresh" "$mirror" > "$work/debootstrap.log"
        else
            debootstrap --foreign --arch="$arch" --variant=minbase --include="$root_packages" bookworm "$fresh" "$mirror" \
                > "$work/debootstrap.log"
            local package
            for package in "$fresh"/var/cache/apt/archives/*.deb; do
                dpkg-deb -x "$package" "$fresh"
            done
        fi
        rm -f "$fresh"/var/cache/apt/archives/*.deb
        mkdir -p "$roots_cache"
        tar --zstd --numeric-owner -C "$fresh" -cf "$cached.partial" .
        mv "$cached.partial" "$cached"
        rm -rf "$fresh"
    fi
    rm -rf "$folder"
    mkdir -p "$folder"
    tar --zstd -C "$folder" -xf "$cached"
}

# Debian's statically linked qemu for aarch64, the one emulator that runs inside an arm64 root, taken out of its
# package (not installed: it would ask for binfmt_misc) and cached with the roots.
qemu_aarch64_static()
{
    local version
    version=$(dpkg-query -W -f='${Version}' qemu-user)
    local cached=$roots_cache/qemu-aarch64-static-$version
    if [[ ! -f "$cached" ]]; then
        local download=$work/qemu-download
        mkdir -p "$download" "$roots_cache"
        (cd "$download" && apt-get download -q -o APT::Sandbox::User=root "qemu-user-static=$version") > /dev/null
        dpkg-deb --fsys-tarfile "$download"/qemu-user-static_*.deb | tar -xO ./usr/bin/qemu-aarch64-static > "$cached.partial"
        chmod +x "$cached.partial"
        mv "$cached.partial" "$cached"
        rm -rf "$download"
    fi
    echo "$cached"
}

# portable ARCH: the archive for ARCH (x86_64 or aarch64) in a minimal root of its own architecture: every binary finds
# its libraries, the plug-ins load and hand out their entry points, the renderer renders. The aarch64 binaries run
# under qemu inside the root, so that nothing of this machine's stands in for what the root lacks.
portable()
{
    local arch=$1
    local name=Quillmote-$version-linux-$arch
    local archive=$dist/$name.tar.xz root=$work/root-$arch
    if [[ ! -f "$archive" ]]; then
        echo "no $archive to check"
        return
    fi
    local run=(chroot "$root") loader=/lib64/ld-linux-x86-64.so.2 cc=gcc
    if [[ "$arch" == aarch64 ]]; then
        minimal_root "$root" arm64
        cp "$(qemu_aarch64_static)" "$root/usr/bin/qemu-aarch64-static"
        run=(chroot "$root" /usr/bin/qemu-aarch64-static -cpu cortex-a72)
        loader=/lib/ld-linux-aarch64.so.1
        cc=aarch64-linux-gnu-gcc
    else
        minimal_root "$root" amd64
    fi
    # Our build's libraries are not there (libpng is: FreeType needs it).
    for library in libhwy.so.1 libFLAC.so.12 libebur128.so.1 libjpeg.so.62 libvorbis.so.0; do
        if [[ -n "$(find "$root/usr/lib" -name "$library" -print -quit)" ]]; then
            fail "the minimal root has $library"
        fi
    done
    mkdir -p "$root/opt"
    tar -xJf "$archive" -C "$root/opt"
    "$cc" -O2 -o "$root/opt/plugin-loader" tools/lib/plugin-loader.c
    cp "$work/input.wav" "$root/opt/input.wav"

    # JUCE reads /proc (the CPU's features, its own path).
    mount -t proc proc "$root/proc"
    local failed=0 binary libraries vst3=Quillmote.vst3/Contents/$arch-linux/Quillmote.so
    for binary in quillmote quillmote-render Quillmote.lv2/libQuillmote.so Quillmote.lv2/libQuillmoteUI.so "$vst3"; do
        if ! libraries=$("${run[@]}" "$loader" --list "/opt/$name/$binary" 2>&1) || [[ "$libraries" == *"not found"* ]]; then
            echo "$libraries" >&2
            echo "check-packages: $binary lacks a library in the minimal root" >&2
            failed=1
        fi
    done
    # The factory presets, the same bytes as the build's.
    if ! diff -r "build/presets/vst3" "$root/opt/$name/vst3-presets" > /dev/null; then
        echo "check-packages: $name's vst3-presets differ from the build's presets" >&2
        failed=1
    fi
    "${run[@]}" /opt/plugin-loader "/opt/$name/$vst3" vst3 || failed=1
    "${run[@]}" /opt/plugin-loader "/opt/$name/Quillmote.lv2/libQuillmote.so" lv2 || failed=1
    "${run[@]}" "/opt/$name/quillmote-render" /opt/input.wav /opt/rendered.wav "${settings[@]}" > /dev/null || failed=1
    umount "$root/proc"
    if [[ -f "$root/opt/rendered.wav" ]]; then
        echo -n "$name's quillmote-render in a minimal Debian 12 root: "
        compare_with_reference "$root/opt/rendered.wav" 1e-5 || failed=1
    fi
    return "$failed"
}

portable_x86_64()
{
    portable x86_64
}

portable_aarch64()
{
    portable aarch64
}

windows()
{
    local installer=$dist/Quillmote-$version-windows-x64-setup.exe
    if [[ ! -f "$installer" ]]; then
        echo "no $installer to check"
        return
    fi
    with_display tools/lib/check-windows-installer.sh "$installer" "$work/wine" "$work/reference.wav" "$work/input.wav"
}

# The checks that draw on a display, and the rest: each lane's checks one after another, the first failure ending
# its lane.
display_checks()
{
    step deb_amd64
    step windows
}

other_checks()
{
    step deb_arm64
    step portable_x86_64
    step portable_aarch64
}

# Every check, or those named: tools/check-packages.sh portable_x86_64 windows
write_reference
if [[ $# -gt 0 ]]; then
    for check in "$@"; do
        step "$check"
    done
    exit
fi
# Most of these keep one process busy at a time (lintian, apt, the chroots, qemu, Wine), so they run in two lanes,
# one per core, each lane's output printed when both are done.
side_by_side display_checks other_checks
