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

# The portable Linux build (the scripts' build/ and build-arm64/): the same headers and compile flags as a build
# against Debian's shared libraries, so that the compiler cache serves both, but linked so that the binaries need nothing
# a desktop Linux may lack. libpng, libjpeg-turbo, Highway and libebur128 are static position-independent builds
# from Debian's sources in QUILLMOTE_PORTABLE_PREFIX (tools/lib/portable-libraries.sh); FLAC, Vorbis and Ogg are
# Debian's own static libraries, whose position-dependent references bind inside a plug-in once --exclude-libs makes
# their symbols local (which also keeps them from clashing with a host's copies). The C library, FreeType and ALSA
# stay shared, and so does zlib, which JUCE links by name and FreeType needs anyway; the shipped binaries take the
# C++ runtime in (quillmote_ship).
set(QUILLMOTE_PORTABLE_PREFIX "" CACHE PATH "Static position-independent libraries for a portable Linux build")
if(QUILLMOTE_PORTABLE_PREFIX)
    set(portable_lib "${QUILLMOTE_PORTABLE_PREFIX}/lib")
    set(debian_lib "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
    set(portable_image_libs "${portable_lib}/libpng16.a;${portable_lib}/libjpeg.a")
    set_target_properties(PkgConfig::QUILLMOTE_SYSTEM_LIBS PROPERTIES INTERFACE_LINK_LIBRARIES
        "${portable_image_libs};${debian_lib}/libFLAC.a;${debian_lib}/libvorbisenc.a;${debian_lib}/libvorbisfile.a;${debian_lib}/libvorbis.a;${debian_lib}/libogg.a;m")
    # JUCE links libpng and libjpeg by itself through this target.
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES INTERFACE_LINK_LIBRARIES "${portable_image_libs}")

    # Debian's Highway target for its headers and definitions, the static library for the code.
    add_library(quillmote_portable_hwy INTERFACE)
    target_include_directories(quillmote_portable_hwy INTERFACE $<TARGET_PROPERTY:hwy::hwy,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(quillmote_portable_hwy INTERFACE $<TARGET_PROPERTY:hwy::hwy,INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(quillmote_portable_hwy INTERFACE "${portable_lib}/libhwy.a")
    target_link_libraries(quillmote_system_libs INTERFACE quillmote_portable_hwy)

    add_link_options(LINKER:--exclude-libs,ALL LINKER:--no-undefined)
else()
    target_link_libraries(quillmote_system_libs INTERFACE hwy::hwy)
endif()

# quillmote_link_portable(IMPORTED_TARGET STATIC_LIBRARY): in the portable build, links the static library from the
# prefix in place of the shared one the imported target names.
function(quillmote_link_portable imported_target static_library)
    if(QUILLMOTE_PORTABLE_PREFIX)
        set_target_properties(${imported_target} PROPERTIES INTERFACE_LINK_LIBRARIES "${QUILLMOTE_PORTABLE_PREFIX}/lib/${static_library}")
    endif()
endfunction()

# quillmote_ship(TARGET...): a binary the downloads carry. In the portable build it takes the C++ and GCC runtimes in,
# so that it runs beside any distribution's libstdc++ (the tests and benchmarks keep the shared one, which the
# libraries they link, such as Google Benchmark, use too).
function(quillmote_ship)
    if(QUILLMOTE_PORTABLE_PREFIX)
        foreach(target IN LISTS ARGN)
            target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
        endforeach()
    endif()
endfunction()
