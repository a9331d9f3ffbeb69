# Sourced by tools/fuzz.sh and tools/sanitize.sh. Instrumented builds use clang 14 and live in build folders of
# their own; the address build (ASan + UBSan + fuzzer coverage) serves both the fuzzers and the test suite, so CI
# compiles JUCE once for the two.

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
address_build_dir="${ASAN_BUILD_DIR:-$source_dir/build-asan}"
thread_build_dir="${TSAN_BUILD_DIR:-$source_dir/build-tsan}"

require_clang()
{
    local tool
    for tool in clang-14 clang++-14 cmake ninja; do
        if ! command -v "$tool" >/dev/null; then
            echo "$(basename "$0"): $tool is missing; tools/setup.sh installs it (Debian: clang-14 libclang-rt-14-dev)" >&2
            exit 2
        fi
    done
}

# configure_instrumented_build DIR SANITIZERS FUZZERS(ON|OFF) [more cmake arguments]
configure_instrumented_build()
{
    require_clang
    cmake -S "$source_dir" -B "$1" -G Ninja \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILLMOTE_SANITIZERS="$2" \
        -DQUILLMOTE_BUILD_FUZZERS="$3" \
        -DQUILLMOTE_BUILD_TESTS=ON -DQUILLMOTE_BUILD_BENCHMARKS=OFF -DQUILLMOTE_BUILD_ARTWORK=OFF \
        "${@:4}" >/dev/null
}

configure_address_build()
{
    configure_instrumented_build "$address_build_dir" address,undefined ON
}

# -O1 is plenty for TSan to see races, and compiles JUCE much faster than -O2.
configure_thread_build()
{
    configure_instrumented_build "$thread_build_dir" thread OFF \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG"
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$source_dir/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$source_dir/tests/tsan.supp}"
