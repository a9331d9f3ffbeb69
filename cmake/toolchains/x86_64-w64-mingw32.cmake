# Windows x64 with Debian's MinGW-w64 GCC, posix thread model (std::thread and std::mutex need it):
#   cmake --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 ...
# Libraries built for Windows by tools/cross-windows.sh live under QUILLMOTE_WINDOWS_PREFIX (read from the
# environment too, so that CMake's try_compile projects see it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
# The gcc- wrappers understand the LTO objects the plain ar and ranlib would not.
set(CMAKE_AR ${mingw_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QUILLMOTE_WINDOWS_PREFIX AND DEFINED ENV{QUILLMOTE_WINDOWS_PREFIX})
    set(QUILLMOTE_WINDOWS_PREFIX "$ENV{QUILLMOTE_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${QUILLMOTE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# BOTH, so that find_package(JUCE) sees Debian's JUCE config, whose juceaide is the native tool a cross build runs.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(ENV{PKG_CONFIG_LIBDIR} "${QUILLMOTE_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${mingw_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Nothing beyond Windows' own DLLs at run time: the GCC, C++ and winpthread runtimes are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# GCC keeps AVX values it spills to the stack at 32- and 64-byte aligned addresses, which the Windows x64 stack
# does not guarantee (GCC bug 54412); the assembler writes those moves as unaligned ones, which are as fast.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
