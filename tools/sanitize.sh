#!/usr/bin/env bash
# Runs the test suite under the sanitizers, each in a build folder of its own (clang 14):
#   tools/sanitize.sh address   # every unit test with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
#                               # and quillmote-render over every input of its fuzz corpus
#   tools/sanitize.sh thread    # the tests that run threads (CTest label threads) with ThreadSanitizer
#   tools/sanitize.sh           # both
# Only the test executables are built, not the plug-in formats. Any report fails the run.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/instrumented-build.sh"

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

run_address()
{
    configure_address_build
    cmake --build "$address_build_dir" -j2 --target quillmote_tests quillmote-render
    with_display ctest --test-dir "$address_build_dir" -L unit --output-on-failure -j2
    # quillmote-render itself over every fuzz seed and damaged input: rendered or refused, each within 5 s.
    ctest --test-dir "$address_build_dir" -L render_corpus --output-on-failure -j2
}

run_thread()
{
    configure_thread_build
    cmake --build "$thread_build_dir" -j2 --target quillmote_tests
    # The tests that run threads against each other (label threads, tests/CMakeLists.txt): the thread build's test
    # executable holds just their files. Newer kernels randomise mappings beyond what this TSan runtime expects;
    # without ASLR it always starts.
    with_display setarch "$(uname -m)" -R ctest --test-dir "$thread_build_dir" -L threads --output-on-failure
}

case "${1:-all}" in
    address) run_address ;;
    thread) run_thread ;;
    all)
        run_address
        run_thread
        ;;
    *)
        echo "usage: $0 [address|thread|all]" >&2
        exit 2
        ;;
esac
