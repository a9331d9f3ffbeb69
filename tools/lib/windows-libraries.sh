# Sourced by tools/cross-windows.sh (which sets cache_dir, toolchain and jobs): builds the static libraries the Windows
# build links into $QUILLMOTE_WINDOWS_PREFIX. The codecs and Highway come from Debian's source packages, pinned in
# tools/debian-sources.txt; GoogleTest from the sources Debian's googletest package installs. A library is built
# again only when its version, its recipe or the toolchain file changes.

library_prefix=$QUILLMOTE_WINDOWS_PREFIX
library_target=Windows
library_script=cross-windows.sh
source tools/lib/debian-libraries.sh

build_codecs()
{
    build_debian_library libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
    build_debian_library libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # quillmote-render's loudness and true peak.
    build_debian_library libebur128 -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON
    build_debian_library flac -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF

    # Debian's JUCE reads libjpeg's internal header too (it defines JPEG_INTERNALS), which the install leaves out.
    local jpeg_source
    jpeg_source=$(fetch_debian_source libjpeg-turbo)
    cp "$jpeg_source/jpegint.h" "$QUILLMOTE_WINDOWS_PREFIX/include/"
}

# The vector kernels' SIMD library, the same version as Linux's libhwy-dev. Highway 1.0.3 has no switch for its test
# helper library (hwy_test), so that one is built and installed too; nothing links it.
build_highway()
{
    build_debian_library highway -DBUILD_SHARED_LIBS=OFF -DHWY_FORCE_STATIC_LIBS=ON -DBUILD_TESTING=OFF \
        -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF
}

# The same GoogleTest as the Linux tests use.
build_googletest()
{
    build_cmake_library googletest "$(dpkg-query -W -f='${Version}' googletest)" /usr/src/googletest \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
}

build_windows_libraries()
{
    mkdir -p "$libraries_build_dir"
    build_codecs
    build_highway
    build_googletest
}
