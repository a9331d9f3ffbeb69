# Linux ARM64 with Debian's cross compiler and the arm64 libraries installed through multiarch
# (dpkg --add-architecture arm64; tools/cross-arm64.sh sets both up). Use with --toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and headers from the target's tree and the multiarch folders; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Both, so that find_package (JUCE) takes Debian's config, whose juceaide runs on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config answers with the arm64 libraries only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test executables and JUCE's LV2 helper run under user-mode emulation. No -L (nor QEMU_LD_PREFIX): the multiarch
# loader and libraries are where the binaries look for them. With -L /usr/aarch64-linux-gnu, qemu takes the loader
# from the cross compiler's libc6-arm64-cross while the loader still finds libc through /etc/ld.so.cache in the
# multiarch libc6:arm64, another build of glibc; the two do not work together, and a program spins for ever in its
# first pthread_create (every render starts threads). By hand: qemu-aarch64 build-arm64/tests/quillmote_tests.
find_program(QUILLMOTE_QEMU_AARCH64 qemu-aarch64)
if(QUILLMOTE_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${QUILLMOTE_QEMU_AARCH64}")
endif()
