#!/usr/bin/env python3
"""Instructions per vector of the clipper kernel, counted in a compiled VectorKernels object.

    tools/kernel-instructions.py build/CMakeFiles/Quillmote.dir/plugin/dsp/VectorKernels.cpp.o
    tools/kernel-instructions.py build-arm64/CMakeFiles/Quillmote.dir/plugin/dsp/VectorKernels.cpp.o

clipBlock runs a chunk in four passes (power, root, power, root); each is an innermost loop of one vector per turn.
The count is the four loop bodies on the path where no vector is negligible (the saturating passes have a second,
shorter loop for negligible vectors, with one division: it is left out). The second saturator's two passes come in
two versions, for an inner ceiling below the ceiling (the plug-in's case, and the leaner pair) and for any other;
the leaner pair is counted. Only fixed-width instruction sets are counted: AVX2 and AVX-512 in an x86-64 object,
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


def pass_loops(instructions):
    """(instructions, divisions) of each innermost loop holding more than one division, in address order."""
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
        if divisions > 1:
            result.append((len(body), divisions))
    return result


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    architecture = "aarch64" if "aarch64" in subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout else "x86-64"
    objdump, kernels = TARGETS[architecture]
    text = disassembly(objdump, path)
    for name, namespace, lanes in kernels:
        loops = pass_loops(function_instructions(text, f"quillmote::{namespace}::clipBlock"))
        if len(loops) == 6:
            loops = loops[:2] + min(loops[2:4], loops[4:6], key=lambda pair: sum(count for count, _ in pair))
        total = sum(count for count, _ in loops)
        print(f"{name:8} {total:4d} instructions per vector of {lanes:2d} lanes, {total / lanes:5.1f} per sample "
              f"(passes {', '.join(str(count) for count, _ in loops)}; divisions {', '.join(str(d) for _, d in loops)})")


if __name__ == "__main__":
    main()
