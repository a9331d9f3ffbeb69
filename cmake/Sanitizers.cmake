# Instrumented builds. Each lives in a build folder of its own, so the plain build stays uninstrumented.
#   QUILLMOTE_SANITIZERS: e.g. "address,undefined" or "thread", applied to every target here, JUCE included.
#   QUILLMOTE_BUILD_FUZZERS: the libFuzzer harnesses in tests/fuzz (clang only).
set(QUILLMOTE_SANITIZERS "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
option(QUILLMOTE_BUILD_FUZZERS "Build the libFuzzer harnesses (needs clang)" OFF)

if(QUILLMOTE_SANITIZERS)
    # Line tables are all a report's stack traces need; full debug information of JUCE takes far longer to compile.
    add_compile_options(-fsanitize=${QUILLMOTE_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=${QUILLMOTE_SANITIZERS})
endif()

if(QUILLMOTE_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUILLMOTE_BUILD_FUZZERS needs clang (libFuzzer); configure with CXX=clang++")
    endif()
    # Coverage feedback everywhere; the libFuzzer driver itself is linked into the harnesses only.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
