# Debian's JUCE leaves out its bundled codecs and zlib, so link the system ones.
find_package(PkgConfig REQUIRED)
if(MINGW)
    # Static codecs built by tools/cross-windows.sh, and MinGW's static zlib rather than its DLL, so that the binaries
    # need nothing beyond Windows' own DLLs. No Ogg Vorbis: nothing here reads or writes it (JUCE_USE_OGGVORBIS=0).
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    pkg_check_modules(QUILLMOTE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib flac)
else()
    pkg_check_modules(QUILLMOTE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib flac vorbis vorbisenc vorbisfile ogg)
endif()

add_library(quillmote_system_libs INTERFACE)
target_link_libraries(quillmote_system_libs INTERFACE PkgConfig::QUILLMOTE_SYSTEM_LIBS)

if(MINGW)
    # FLAC's headers declare DLL imports unless told the library is static.
    target_compile_definitions(quillmote_system_libs INTERFACE FLAC__NO_DLL)
    # FLAC keeps its stack protection on Windows too; the checks live in GCC's libssp, linked in like the other runtimes.
    target_link_libraries(quillmote_system_libs INTERFACE ssp)
    target_include_directories(quillmote_system_libs BEFORE INTERFACE "${CMAKE_CURRENT_LIST_DIR}/mingw")
endif()

# Highway, the vector kernels' SIMD library and run-time dispatch: Debian's libhwy-dev, and for Windows the static
# build tools/cross-windows.sh installs into QUILLMOTE_WINDOWS_PREFIX, looked for only under the find roots so that
# the build machine's Linux copy never stands in for it. Its config carries HWY_STATIC_DEFINE, and Highway's headers
# declare DLL imports only for HWY_SHARED_DEFINE, so a static consumer needs no definition of its own.
if(MINGW)
    find_package(hwy CONFIG REQUIRED ONLY_CMAKE_FIND_ROOT_PATH)
else()
    find_package(hwy CONFIG REQUIRED)
endif()
target_link_libraries(quillmote_system_libs INTERFACE hwy::hwy)
