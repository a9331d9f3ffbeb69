#!/usr/bin/env python3
"""Instructions per vector of the clipper kernel, counted in a compiled VectorKernels object.

    tools/kernel-instructions.py build/CMakeFiles/QuillmoteHeadless.dir/plugin/dsp/VectorKernels.cpp.o
    tools/kernel-instructions.py build-arm64/CMakeFiles/QuillmoteHeadless.dir/plugin/dsp/VectorKernels.cpp.o

clipBlock runs a chunk in four passes (power, root, power, root); each is an innermost loop of one vector per turn.
The count is the four loop bodies on the path where no vector is negligible (the passes have a second, shorter loop
for negligible vectors: it is left out). The second saturator's two passes come in two versions, for an inner ceiling
below the ceiling (the plug-in's case, which takes the first saturator's logarithm, and the leaner of each pass) and
for any other; the leaner of each is counted. Only fixed-width instruction sets are counted: AVX2 and AVX-512 in an x86-64 object,
NEON in an ARM64 one (SVE's width is the CPU's).
"""
import re
import subprocess
import sys

TARGETS = {
    "x86-64": ("objdump", [("AVX2", "N_AVX2", 8), ("AVX-512", "N_AVX3", 16)]),
    "aarch64": ("aarch64-linux-gnu-objdump", [("NEON", "N_NEON", 4)]),
}


def disassembly(objdump, path):
    return subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", path], capture_output=True, text=True, check=True).stdout


def function_instructions(text, symbol):
    for block in text.split("\n\n"):
        lines = block.strip().split("\n")
        if lines and re.search("<" + re.escape(symbol) + r"\(", lines[0]):
            found = (re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line) for line in lines[1:])
            return [(int(m.group(1), 16), m.group(2), m.group(3)) for m in found if m]
    sys.exit(f"kernel-instructions.py: no {symbol} in the object")


def is_branch(mnemonic):
    return mnemonic.startswith("j") or mnemonic.startswith("b.") or mnemonic in ("b", "cbz", "cbnz", "tbz", "tbnz")


def is_double_multiply_add(mnemonic, operands):
    return re.match(r"vfn?m(add|sub)\d+pd", mnemonic) is not None or (mnemonic in ("fmla", "fmls") and ".2d" in operands)


def pass_loops(instructions):
    """(instructions, divisions, is_power_pass) of each innermost loop holding more than one division or a
    multiply-add in double precision (the power passes), in address order."""
    index = {address: i for i, (address, _, _) in enumerate(instructions)}
    loops = []
    for i, (address, mnemonic, operands) in enumerate(instructions):
        target = re.search(r"\b([0-9a-f]+) <", operands)
        if is_branch(mnemonic) and target and int(target.group(1), 16) <= address and int(target.group(1), 16) in index:
            loops.append((index[int(target.group(1), 16)], i))
    innermost = [loop for loop in loops if not any(other != loop and loop[0] <= other[0] and other[1] <= loop[1] for other in loops)]
    result = []
    for start, end in sorted(innermost):
        body = instructions[start : end + 1]
        divisions = sum(1 for _, mnemonic, _ in body if "div" in mnemonic)
        is_power_pass = any(is_double_multiply_add(mnemonic, operands) for _, mnemonic, operands in body)
        if divisions > 1 or is_power_pass:
            result.append((len(body), divisions, is_power_pass))
    return result


def chunk_passes(loops):
    """The four passes in turn: the first power and root passes come first; of the second saturator's two versions
    of each pass, the leaner one."""
    powers = [loop for loop in loops if loop[2]]
    roots = [loop for loop in loops if not loop[2]]
    if len(powers) != len(roots) or len(powers) not in (2, 3):
        sys.exit(f"kernel-instructions.py: {len(powers)} power and {len(roots)} root passes found, not two or three each")
    return [powers[0], roots[0], min(powers[1:]), min(roots[1:])]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    architecture = "aarch64" if "aarch64" in subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout else "x86-64"
    objdump, kernels = TARGETS[architecture]
    text = disassembly(objdump, path)
    for name, namespace, lanes in kernels:
        loops = chunk_passes(pass_loops(function_instructions(text, f"quillmote::{namespace}::clipBlock")))
        total = sum(count for count, _, _ in loops)
        print(f"{name:8} {total:4d} instructions per vector of {lanes:2d} lanes, {total / lanes:5.1f} per sample "
              f"(passes {', '.join(str(count) for count, _, _ in loops)}; divisions {', '.join(str(d) for _, d, _ in loops)})")


if __name__ == "__main__":
    main()
