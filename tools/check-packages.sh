#!/usr/bin/env bash
# Installs the downloads tools/package.sh put into dist/ and tests them as installed:
#   - the amd64 Debian package: lintian; apt-get installs it with its dependencies; the VST 3 host tests load
#     /usr/lib/vst3/Quillmote.vst3, the LV2 tests find it in /usr/lib/lv2 through lilv, /usr/bin/quillmote-render
#     renders under the ceiling; apt-get purge then leaves none of its files;
#   - the portable archives, unpacked into a minimal Debian 12 root (debootstrap's minbase with the libraries any
#     desktop has, cached in ~/.cache/quillmote/roots): every binary finds its libraries, the plug-ins load and hand out
#     their entry points, the renderer renders;
#   - the Windows installer under Wine, in a new prefix: a silent install, the VST 3 host tests on the installed
#     bundle, the installed renderer, and a silent uninstall that leaves nothing behind.
# Needs root (apt-get, chroot) and the build folders package.sh used.
#   tools/check-packages.sh [CHECK...]     # all of deb_amd64 portable_x86_64 windows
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

display=()
if [[ -z "${DISPLAY:-}" ]]; then
    display=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi

step()
{
    local started=$SECONDS
    echo "=== check-packages: $*"
    "$@"
    echo "=== check-packages: $1 took $((SECONDS - started)) s"
}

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
    QUILLMOTE_VST3_BUNDLE=/usr/lib/vst3/Quillmote.vst3 "${display[@]}" ctest --test-dir build -L '^host$' \
        --output-on-failure --parallel "$(nproc)" || failed=1
    QUILLMOTE_LV2_PATH=/usr/lib/lv2 QUILLMOTE_RENDER=/usr/bin/quillmote-render ctest --test-dir build -L '^lv2$' \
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

# The libraries any desktop Linux has, and a font: what the portable binaries may take from the system.
root_packages=libx11-6,libxext6,libxrandr2,libxinerama1,libxcursor1,libxrender1,libfreetype6,libfontconfig1,fonts-dejavu-core,libasound2

# minimal_root FOLDER: a minbase Debian 12 root in FOLDER, from the cache when it has one.
minimal_root()
{
    local folder=$1
    local cached=$roots_cache/bookworm-minbase-amd64-$(echo "$root_packages" | sha256sum | cut -c1-12).tar.zst
    if [[ ! -f "$cached" ]]; then
        local mirror fresh=$work/fresh-root
        mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
        rm -rf "$fresh"
        debootstrap --variant=minbase --include="$root_packages" bookworm "$fresh" "$mirror" > "$work/debootstrap.log"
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

# The x86-64 archive in a minimal root: every binary finds its libraries, the plug-ins load, the renderer renders.
portable_x86_64()
{
    local name=Quillmote-$version-linux-x86_64
    local archive=$dist/$name.tar.xz root=$work/root
    if [[ ! -f "$archive" ]]; then
        echo "no $archive to check"
        return
    fi
    minimal_root "$root"
    # Our build's libraries are not there (libpng is: FreeType needs it).
    for library in libhwy.so.1 libFLAC.so.12 libebur128.so.1 libjpeg.so.62 libvorbis.so.0; do
        if [[ -n "$(find "$root/usr/lib" -name "$library" -print -quit)" ]]; then
            fail "the minimal root has $library"
        fi
    done
    tar -xJf "$archive" -C "$root/opt"
    gcc -O2 -o "$root/opt/plugin-loader" tools/lib/plugin-loader.c
    cp "$work/input.wav" "$root/opt/input.wav"

    # JUCE reads /proc (the CPU's features, its own path).
    mount -t proc proc "$root/proc"
    local failed=0 binary libraries
    for binary in quillmote quillmote-render Quillmote.lv2/libQuillmote.so Quillmote.vst3/Contents/x86_64-linux/Quillmote.so; do
        libraries=$(chroot "$root" /lib64/ld-linux-x86-64.so.2 --list "/opt/$name/$binary" 2>&1) || failed=1
        if [[ "$libraries" == *"not found"* ]]; then
            echo "$libraries" >&2
            echo "check-packages: $binary lacks a library in the minimal root" >&2
            failed=1
        fi
    done
    chroot "$root" /opt/plugin-loader "/opt/$name/Quillmote.vst3/Contents/x86_64-linux/Quillmote.so" vst3 || failed=1
    chroot "$root" /opt/plugin-loader "/opt/$name/Quillmote.lv2/libQuillmote.so" lv2 || failed=1
    chroot "$root" "/opt/$name/quillmote-render" /opt/input.wav /opt/rendered.wav "${settings[@]}" > /dev/null || failed=1
    umount "$root/proc"
    if [[ -f "$root/opt/rendered.wav" ]]; then
        echo -n "$name's quillmote-render in a minimal Debian 12 root: "
        compare_with_reference "$root/opt/rendered.wav" 1e-5 || failed=1
    fi
    return "$failed"
}

windows()
{
    local installer=$dist/Quillmote-$version-windows-x64-setup.exe
    if [[ ! -f "$installer" ]]; then
        echo "no $installer to check"
        return
    fi
    "${display[@]}" tools/lib/check-windows-installer.sh "$installer" "$work/wine" "$work/reference.wav" "$work/input.wav"
}

# Every check, or those named: tools/check-packages.sh portable_x86_64 windows
if [[ $# -eq 0 ]]; then
    set -- deb_amd64 portable_x86_64 windows
fi
write_reference
for check in "$@"; do
    step "$check"
done
