# ccache keyed on paths relative to the source tree, so separate build folders and checkouts share hits.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(quillmote_ccache_launcher
        "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
        "${CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${quillmote_ccache_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${quillmote_ccache_launcher})
endif()
