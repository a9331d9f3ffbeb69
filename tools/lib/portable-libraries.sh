# Sourced by the scripts that configure a Linux build (tools/setup.sh, tools/test.sh, tools/cross-arm64.sh,
# tools/cross-windows.sh). Quillmote's Linux builds link libpng, libjpeg-turbo, Highway and libebur128 statically, so
# that the binaries they make run on any desktop Linux (see cmake/SystemLibraries.cmake). Debian ships those only as
# shared objects, or as static ones without position-independent code, so they are built here from Debian's sources
# (tools/debian-sources.txt), fetched once for both architectures and kept with their builds in
# ~/.cache/quillmote/linux (or $QUILLMOTE_LINUX_CACHE).
#   configure_linux_build BUILD_DIR ARCH [cmake arguments]   # ARCH: x86_64 or aarch64

source tools/lib/common.sh

build_portable_libraries()
{
    local arch=$1
    cache_dir=${QUILLMOTE_LINUX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmote/linux}
    libraries_build_dir=$cache_dir/$arch/build
    stamps_dir=$cache_dir/$arch/stamps
    portable_prefix=$cache_dir/$arch/prefix
    library_prefix=$portable_prefix
    library_target="Linux $arch"
    library_script=$(basename "$0")
    jobs=$(nproc)
    toolchain=""
    if [[ "$arch" == aarch64 ]]; then
        toolchain=$PWD/cmake/toolchains/aarch64-linux-gnu.cmake
    fi
    source tools/lib/debian-libraries.sh

    mkdir -p "$libraries_build_dir"
    local pic=-DCMAKE_POSITION_INDEPENDENT_CODE=ON
    build_debian_library libpng1.6 $pic -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
    build_debian_library libjpeg-turbo $pic -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    build_debian_library libebur128 $pic -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON
    build_debian_library highway $pic -DBUILD_SHARED_LIBS=OFF -DHWY_FORCE_STATIC_LIBS=ON -DBUILD_TESTING=OFF \
        -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF
}

configure_linux_build()
{
    local build=$1 arch=$2
    shift 2
    build_portable_libraries "$arch"
    local toolchain_args=()
    if [[ "$arch" == aarch64 ]]; then
        # JUCE's native juceaide (from Debian's package) generates the sources; everything else is built for aarch64.
        toolchain_args=(--toolchain "$PWD/cmake/toolchains/aarch64-linux-gnu.cmake"
            -DJUCE_DIR="$juce_dir")
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${toolchain_args[@]}" \
        -DQUILLMOTE_PORTABLE_PREFIX="$portable_prefix" "$@"
}
