#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, ASan and UBSan in their own build folder and runs each one for a
# bounded time over the committed seed corpus. Fails on a crash, a broken invariant, a leak or an input that
# takes longer than one second.
#
#   tools/fuzz.sh                   # 90 s of fuzzing in all, shared between the harnesses
#   FUZZ_SECONDS=120 tools/fuzz.sh  # another total
#   ASAN_BUILD_DIR=/tmp/asan tools/fuzz.sh
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/instrumented-build.sh"
build_dir="$address_build_dir"
total_seconds="${FUZZ_SECONDS:-90}"
fuzzers=(StateFuzzer ParameterTextFuzzer)
corpus_names=(state parameter-text)

configure_address_build
cmake --build "$build_dir" -j2 --target "${fuzzers[@]}"

seconds_each=$((total_seconds / ${#fuzzers[@]}))
passed=0
failed=0
for i in "${!fuzzers[@]}"; do
    fuzzer="${fuzzers[$i]}"
    seeds="$source_dir/tests/fuzz/corpus/${corpus_names[$i]}"
    # New finds go to a scratch corpus in the build folder; the committed seeds stay as they are.
    scratch="$build_dir/corpus/${corpus_names[$i]}"
    artifacts="$build_dir/artifacts/$fuzzer/"
    log="$build_dir/$fuzzer.log"
    mkdir -p "$scratch" "$artifacts"

    echo "fuzz.sh: $fuzzer for ${seconds_each}s"
    if "$build_dir/tests/fuzz/$fuzzer" "$scratch" "$seeds" \
        -dict="$source_dir/tests/fuzz/${corpus_names[$i]}.dict" \
        -max_total_time="$seconds_each" -timeout=1 -detect_leaks=1 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1; then
        passed=$((passed + 1))
        grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/  /"
    else
        failed=$((failed + 1))
        echo "fuzz.sh: $fuzzer FAILED; reproducer in $artifacts, log $log" >&2
        tail -n 60 "$log" >&2
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
