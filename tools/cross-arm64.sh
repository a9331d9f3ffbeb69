#!/usr/bin/env bash
# Cross-builds the plug-ins (VST3, LV2), quillmote-render and the unit tests for Linux ARM64 (aarch64-linux-gnu) on
# an x86-64 Debian 12 machine, into build-arm64/ (linked like build/, for the ARM64 downloads tools/package.sh makes),
# then tests them under qemu's user-mode emulation:
#   - the unit tests on the NEON kernels, on a NEON CPU without SVE;
#   - the kernel comparisons on the SVE kernels, on a CPU with 256-bit SVE;
#   - the ARM64 quillmote-render on either CPU against the x86-64 one on the same file.
# Installs what it needs first (tools/packages-arm64.txt, with arm64 added to dpkg's architectures).
# Emulated timings mean nothing; nothing here measures speed.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/common.sh

build_dir=build-arm64
native_dir=build
artefacts="$build_dir/Quillmote_artefacts/Release"
# A Cortex-A72 has NEON and no SVE, like the ARM64 machines most users have.
export QEMU_CPU=cortex-a72
# qemu's own model with SVE, at 256 bits (32 bytes): twice NEON's width, as some SVE servers have.
sve_cpu=max,sve-default-vector-length=32
# ARM64 programs run through the emulator by name (CTest knows it from the toolchain file); without -L, see there,
# and so without a QEMU_LD_PREFIX a developer may have set for other work, which hangs every program that starts a
# thread here.
emulate=(qemu-aarch64)
unset QEMU_LD_PREFIX

source tools/lib/portable-libraries.sh

add_arm64_architecture()
{
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo dpkg --add-architecture arm64
    fi
}

configure_and_build()
{
    # The native renderer, for the comparison at the end.
    if [[ ! -f "$native_dir/CMakeCache.txt" ]]; then
        configure_linux_build "$native_dir" x86_64
    fi
    cmake --build "$native_dir" --parallel "$(nproc)" --target quillmote-render

    # Linked the portable way, as build/ is, so that tools/package.sh makes the ARM64 downloads from these binaries.
    configure_linux_build "$build_dir" aarch64 -DQUILLMOTE_BUILD_BENCHMARKS=OFF -DQUILLMOTE_BUILD_ARTWORK=OFF
    cmake --build "$build_dir" --parallel "$(nproc)" \
        --target Quillmote_VST3 Quillmote_LV2 quillmote-render quillmote_tests
}

is_arm64_binary()
{
    [[ -f "$1" && $(readelf -h "$1") == *"Machine:"*"AArch64"* ]]
}

check_bundles()
{
    local vst3="$artefacts/VST3/Quillmote.vst3/Contents/aarch64-linux/Quillmote.so"
    local lv2="$artefacts/LV2/Quillmote.lv2/libQuillmote.so" lv2_ui="$artefacts/LV2/Quillmote.lv2/libQuillmoteUI.so"
    for binary in "$vst3" "$lv2" "$lv2_ui"; do
        if ! is_arm64_binary "$binary"; then
            echo "cross-arm64.sh: $binary is missing or not an ARM64 binary" >&2
            return 1
        fi
    done
    if [[ ! -f "$artefacts/LV2/Quillmote.lv2/manifest.ttl" ]]; then
        echo "cross-arm64.sh: the LV2 bundle has no manifest.ttl" >&2
        return 1
    fi
    echo "Bundles: $vst3, $lv2 (UI: $lv2_ui)"
}

# Under emulation, the unit tests whose results could differ on ARM64 (label platform, tests/CMakeLists.txt): the DSP
# and its kernels, the processor and its state, the renderer reading and writing files. The rest (option and parameter
# text, the editor) is logic the native run has covered, at a fraction of the cost. They run on the NEON path only,
# not once more on the scalar one as natively: every ARM64 CPU has NEON (Advanced SIMD is part of ARMv8-A), so ARM64
# runs the scalar path only when QUILLMOTE_KERNELS asks for it, and the kernel path tests (label kernel_paths) still
# hold it against NEON and SVE.
run_unit_tests()
{
    # The whole chain's ten seconds against the scalar chain is left out: compare_renders checks the whole chain on
    # NEON against the x86-64 render, whose own comparison with the scalar chain runs natively.
    # The renderer's demo draws its picture with JUCE's graphics, as the editor does: a virtual display, as in
    # tools/test.sh.
    with_display ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" \
        -L "^platform$" -E "^ClipperPaths\.WholeChain"
}

# The renderer names its kernels: NEON on the Cortex-A72, SVE on the SVE CPU, scalar when asked, and NEON with the
# reason when the Cortex-A72 is asked for SVE.
check_kernel_names()
{
    local renderer=("${emulate[@]}" "$build_dir/bin/quillmote-render")
    local neon sve scalar refused
    neon=$("${renderer[@]}" --version)
    sve=$(QEMU_CPU=$sve_cpu "${renderer[@]}" --version)
    scalar=$(QUILLMOTE_KERNELS=scalar "${renderer[@]}" --version)
    refused=$(QUILLMOTE_KERNELS=sve "${renderer[@]}" --version)
    echo "$neon"
    echo "$sve (QEMU_CPU=$sve_cpu)"
    echo "$scalar (QUILLMOTE_KERNELS=scalar)"
    echo "$refused (QUILLMOTE_KERNELS=sve)"
    if [[ "$neon" != *"kernel path: NEON" || "$sve" != *"kernel path: SVE" || "$scalar" != *"kernel path: scalar" ||
        "$refused" != *"kernel path: NEON"*"cannot run the SVE kernels"* ]]; then
        echo "cross-arm64.sh: the renderer does not name the NEON path, the SVE one on an SVE CPU, the scalar one when asked," \
            "or NEON and the reason when SVE is asked of a CPU without it" >&2
        return 1
    fi
}

# The SVE kernels against scalar, the NEON ones having been checked on the Cortex-A72 already. Two slow tests are
# left out, each with its stand-in here: the whole chain's ten seconds against the scalar chain (the SVE render
# against the x86-64 one in compare_renders), and the powers' sweep of every float (the arithmetic is the same on
# every path, and the 200,000-input clipper comparison catches a lane put in the wrong place). Nothing draws here.
run_sve_tests()
{
    QEMU_CPU=$sve_cpu QUILLMOTE_KERNELS=sve ctest --test-dir "$build_dir" --output-on-failure \
        --parallel "$(nproc)" -L "^kernel_paths$" -E "^(VectorPower\.Each|ClipperPaths\.WholeChain)"
}

# The ARM64 renderer on the NEON and on the SVE kernels, each against the x86-64 render of the same file.
compare_renders()
{
    local work="$build_dir/render-check"
    mkdir -p "$work"
    python3 tools/lib/test-programme.py "$work/programme.wav"
    local settings=(--ceiling -1 --drive 9 --color 0.8 --format wav:32 --force)
    "$native_dir/bin/quillmote-render" "$work/programme.wav" "$work/x86-64.wav" "${settings[@]}" > /dev/null
    # The two emulated renders take a minute or more each, on one core mostly: side by side, one on each core.
    local cpus=("$QEMU_CPU" "$sve_cpu") renders=() i failed=0
    for i in "${!cpus[@]}"; do
        QEMU_CPU=${cpus[$i]} "${emulate[@]}" "$build_dir/bin/quillmote-render" "$work/programme.wav" "$work/arm64-$i.wav" \
            "${settings[@]}" > /dev/null &
        renders+=($!)
    done
    for i in "${!cpus[@]}"; do
        wait "${renders[$i]}" || failed=1
        echo -n "ARM64 on ${cpus[$i]}: "
        python3 tools/lib/compare-renders.py "$work/x86-64.wav" "$work/arm64-$i.wav" -1 1e-5 || failed=1
    done
    return "$failed"
}

step_label=cross-arm64

step add_arm64_architecture
step tools/install-packages.sh tools/packages-arm64.txt
step configure_and_build
step check_bundles
step check_kernel_names
step run_unit_tests
step run_sve_tests
step compare_renders
