#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, ASan and UBSan in their own build folder and runs them side by side,
# each for a bounded time over the committed seed corpus. Fails on a crash, a broken invariant, a leak, an input
# that takes longer than one second, or an allocation of more than 64 MB (which only a size read from a header, not
# the few kilobytes of an input, would ask for).
#
#   tools/fuzz.sh                   # 90 s of fuzzing in all (CPU time), shared between the harnesses
#   FUZZ_SECONDS=120 tools/fuzz.sh  # another total
#   ASAN_BUILD_DIR=/tmp/asan tools/fuzz.sh
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/instrumented-build.sh"
build_dir="$address_build_dir"
total_seconds="${FUZZ_SECONDS:-90}"
# Each harness, its seed corpus in tests/fuzz/corpus and its dictionary in tests/fuzz.
fuzzers=(StateFuzzer ParameterTextFuzzer StateStringFuzzer ChunkLayoutFuzzer InputFuzzer FlacFuzzer TagFuzzer StateFileFuzzer
    Vst3PresetFuzzer Lv2PresetFuzzer)
corpus_names=(state parameter-text state-string chunk-layout input flac tags state vst3-preset lv2-preset)
dictionaries=(state parameter-text state-string audio-files audio-files audio-files audio-files state vst3-preset lv2-preset)

configure_address_build
cmake --build "$build_dir" -j2 --target "${fuzzers[@]}"

# All run at once, sharing the cores: the total is CPU time, so the wall time is the total over the cores.
cores="$(nproc)"
seconds_each=$((total_seconds / cores))

# run_fuzzer I: the I-th harness for its share of the time; its output goes to its log.
run_fuzzer()
{
    local fuzzer="${fuzzers[$1]}" corpus="${corpus_names[$1]}" dictionary="${dictionaries[$1]}"
    # New finds go to a scratch corpus in the build folder; the committed seeds stay as they are.
    local scratch="$build_dir/corpus/$fuzzer" artifacts="$build_dir/artifacts/$fuzzer/"
    mkdir -p "$scratch" "$artifacts"
    "$build_dir/tests/fuzz/$fuzzer" "$scratch" "$source_dir/tests/fuzz/corpus/$corpus" \
        -dict="$source_dir/tests/fuzz/$dictionary.dict" \
        -max_total_time="$seconds_each" -timeout=1 -detect_leaks=1 -rss_limit_mb=2048 -malloc_limit_mb=64 \
        -print_final_stats=1 -artifact_prefix="$artifacts" >"$build_dir/$fuzzer.log" 2>&1
}

# Each harness is one process, so they run side by side: the same fuzzing in less time.
pids=()
for i in "${!fuzzers[@]}"; do
    echo "fuzz.sh: ${fuzzers[$i]} for ${seconds_each}s"
    run_fuzzer "$i" &
    pids+=($!)
done

passed=0
failed=0
for i in "${!fuzzers[@]}"; do
    fuzzer="${fuzzers[$i]}"
    log="$build_dir/$fuzzer.log"
    if wait "${pids[$i]}"; then
        passed=$((passed + 1))
        echo "fuzz.sh: $fuzzer"
        grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/  /"
        grep -E "^#[0-9]+.*(DONE|pulse|NEW|REDUCE)" "$log" | tail -n 1 | sed "s/^/  last: /"
    else
        failed=$((failed + 1))
        echo "fuzz.sh: $fuzzer FAILED; reproducer in $build_dir/artifacts/$fuzzer/, log $log" >&2
        tail -n 60 "$log" >&2
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
