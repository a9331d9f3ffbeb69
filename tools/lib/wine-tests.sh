#!/usr/bin/env bash
# Run by tools/cross-windows.sh under a display: the Windows build's tests under Wine.
#   tools/lib/wine-tests.sh WINDOWS_BUILD_DIR LINUX_RENDERER
# 1. The unit tests, the VST 3 host tests and quillmote-render's help through CTest (CMAKE_CROSSCOMPILING_EMULATOR runs
#    them under Wine).
# 2. quillmote-render.exe against the Linux quillmote-render on the same file, and on the same bad inputs.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo_dir=$PWD

build_dir=$(realpath "$1")
linux_render=$(realpath "$2")
windows_render=$build_dir/bin/quillmote-render.exe

# tools/cross-windows.sh sets up Wine's prefix and quiet settings for its whole run.
: "${WINEPREFIX:?run by tools/cross-windows.sh, which sets WINEPREFIX}"

run_ctest_under_wine()
{
    # The unit tests whose results could differ on Windows (label platform, tests/CMakeLists.txt: the DSP and its
    # kernels, the processor and its state, the renderer reading and writing files), the VST 3 host tests (loading
    # the plug-in as a Windows host does) and the renderer's help. Left out: the rest of the unit tests (option and
    # parameter text, the editor: logic the native run has covered, and each test under Wine costs a process start),
    # and the scalar_path label (the same tests forced onto the scalar kernels: KernelPathTests already compare every
    # kernel path the CPU runs with the scalar one). The whole chain's ten seconds on every path against the scalar
    # chain (a minute under Wine) is left out too: compare_renders below checks the whole chain on the fastest and on
    # the scalar kernels against the Linux render, whose own comparison with the scalar chain runs natively.
    ctest --test-dir "$build_dir" -L "^(platform|host|render)$" -E "^ClipperPaths\.WholeChain" --output-on-failure \
        --parallel 2
}

# The demo's drums and bass, unprocessed, as a 24-bit FLAC file: the input both renderers read. Its loudest hits clip
# at 0 dBFS in the file (the renderer says so on stderr), as they would in a loud master.
write_test_input()
{
    "$linux_render" --bypass --format flac:24 > /dev/null 2>&1
    mv quillmote-demo.flac input.flac
    rm quillmote-demo.png
}

# render_both NAME [environment]: input.flac through both renderers into linux-NAME.wav and windows-NAME.wav.
render_both()
{
    local name=$1 settings=(--ceiling -3 --drive 9 --color 0.7 --format wav:32)
    shift
    env "$@" "$linux_render" input.flac "linux-$name.wav" "${settings[@]}" > /dev/null
    env "$@" wine "$windows_render" input.flac "windows-$name.wav" "${settings[@]}" > /dev/null
    echo "$name kernels, input.flac with ${settings[*]}:"
    python3 "$repo_dir/tools/lib/compare-renders.py" "linux-$name.wav" "windows-$name.wav" -3 1e-5
}

# The CPU's fastest kernels, then the scalar ones other CPUs run, which take their powers from each platform's C
# library (so these two may differ in the last digits).
compare_renders()
{
    local failed=0
    render_both fastest || failed=1
    render_both scalar QUILLMOTE_KERNELS=scalar || failed=1
    return "$failed"
}

# Each case: a description, the expected exit code, then the arguments. Both renderers must return the code.
bad_input_cases=(
    "unknown option|2|input.flac out.wav --brightness 3"
    "ceiling out of range|3|input.flac out.wav --ceiling 5"
    "input missing|4|missing.wav out.wav"
    "input not audio|5|notes.wav out.wav"
    "state file not a state|6|input.flac out.wav --state notes.wav"
    "output exists, no --force|7|input.flac linux-fastest.wav"
)

compare_exit_codes()
{
    echo "This is not audio." > notes.wav
    local failed=0 entry description expected arguments linux_code windows_code
    printf '%-28s %8s %6s %8s\n' "bad input" expected Linux Windows
    for entry in "${bad_input_cases[@]}"; do
        IFS='|' read -r description expected arguments <<< "$entry"
        read -ra arguments <<< "$arguments"
        linux_code=0
        windows_code=0
        "$linux_render" "${arguments[@]}" > /dev/null 2>&1 || linux_code=$?
        wine "$windows_render" "${arguments[@]}" > /dev/null 2>&1 || windows_code=$?
        printf '%-28s %8s %6s %8s\n' "$description" "$expected" "$linux_code" "$windows_code"
        [[ "$linux_code" == "$expected" && "$windows_code" == "$expected" ]] || failed=1
    done
    return "$failed"
}

run_renderer_checks()
{
    local work=$build_dir/wine-render
    rm -rf "$work"
    mkdir -p "$work"
    (
        cd "$work"
        write_test_input || exit 1
        failed=0
        compare_renders || failed=1
        compare_exit_codes || failed=1
        exit "$failed"
    )
}

# One Wine session for the whole run. Its service and desktop processes start with the first program, and a program
# started by CTest would hand them its output pipes, which CTest then waits on until they exit: so the server stays
# up and a first program starts them here, its output going nowhere.
wineserver --persistent
trap 'wineserver --kill' EXIT
wine "$windows_render" --version > /dev/null 2>&1

status=0
run_ctest_under_wine || status=1
run_renderer_checks || status=1
exit "$status"
