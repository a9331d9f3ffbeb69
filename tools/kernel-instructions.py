#!/usr/bin/env python3
"""Instructions per vector of the clipper kernel, counted in a compiled VectorKernels object.

    tools/kernel-instructions.py build/CMakeFiles/QuillmoteHeadless.dir/plugin/dsp/vector/VectorKernels.cpp.o
    tools/kernel-instructions.py build-arm64/CMakeFiles/QuillmoteHeadless.dir/plugin/dsp/vector/VectorKernels.cpp.o
    tools/kernel-instructions.py --cycles OBJECT     # also the cycles per vector llvm-mca's processor models give

clipBlock runs a chunk in five passes: the first saturator's logarithm, its power and its root, then the second
saturator's power and root (earlier kernels took the logarithm and the power in one pass). Each is an innermost loop
of one vector per turn, found in the function's control flow (see pass_loops), wherever the compiler has laid its
blocks out. The count is the longest way once round each loop, the path where no vector is negligible (negligible
vectors take a shorter branch). A root pass is the loop that passes NaN on (it compares a vector with itself); the
passes before the first root pass are the first saturator's. The second saturator's two passes come in two versions,
for an inner ceiling below the ceiling (the plug-in's case, which takes the first saturator's logarithm, and the
leaner of each pass) and for any other; the leaner of each is counted. Only fixed-width instruction sets are counted:
AVX2 and AVX-512 in an x86-64 object, NEON in an ARM64 one (SVE's width is the CPU's).
"""
import re
import shutil
import subprocess
import sys

# Per target: its name, namespace, lanes, and the processor llvm-mca models it on for --cycles (AVX2: Golden Cove,
# the cores of Intel's desktops since 2021; AVX-512: Sapphire Rapids; NEON: the Cortex-A72 of the Raspberry Pi 4).
TARGETS = {
    "x86-64": ("objdump", "x86_64", [("AVX2", "N_AVX2", 8, "alderlake"), ("AVX-512", "N_AVX3", 16, "sapphirerapids")]),
    "aarch64": ("aarch64-linux-gnu-objdump", "aarch64", [("NEON", "N_NEON", 4, "cortex-a72")]),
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


def is_unconditional(mnemonic):
    return mnemonic in ("jmp", "b")


def is_vector_multiply_add(mnemonic, operands):
    return re.match(r"vfn?m(add|sub)\d+p[sd]", mnemonic) is not None or (mnemonic in ("fmla", "fmls") and re.search(r"\.(4s|2d)", operands))


def is_vector_division(mnemonic, operands):
    """A division of float or double vectors."""
    return re.match(r"vdivp[sd]", mnemonic) is not None or (mnemonic == "fdiv" and re.search(r"\.(4s|2d)", operands) is not None)


def control_flow(instructions):
    """Basic blocks as (first, last) instruction indices, and each block's successors."""
    index = {address: i for i, (address, _, _) in enumerate(instructions)}

    def target(i):
        found = re.search(r"\b([0-9a-f]+) <", instructions[i][2])
        return index.get(int(found.group(1), 16)) if found else None

    starts = {0}
    for i, (_, mnemonic, _) in enumerate(instructions):
        if is_branch(mnemonic):
            starts.add(i + 1)
            if target(i) is not None:
                starts.add(target(i))
    starts = sorted(start for start in starts if start < len(instructions))
    blocks = [(start, (starts[n + 1] if n + 1 < len(starts) else len(instructions)) - 1) for n, start in enumerate(starts)]
    block_of = {start: n for n, (start, _) in enumerate(blocks)}
    successors = []
    for n, (_, last) in enumerate(blocks):
        mnemonic = instructions[last][1]
        following = []
        if is_branch(mnemonic) and target(last) is not None:
            following.append(block_of[target(last)])
        if not (is_unconditional(mnemonic) or mnemonic.startswith("ret")) and n + 1 < len(blocks):
            following.append(n + 1)
        successors.append(following)
    return blocks, successors


def strongly_connected(nodes, successors):
    """The strongly connected components of the graph over these nodes (Tarjan's, without recursion)."""
    index, low, on_stack, stack, components, counter = {}, {}, set(), [], [], [0]
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter([m for m in successors[root] if m in nodes]))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, following = work[-1]
            advanced = False
            for m in following:
                if m not in index:
                    index[m] = low[m] = counter[0]
                    counter[0] += 1
                    stack.append(m)
                    on_stack.add(m)
                    work.append((m, iter([n for n in successors[m] if n in nodes])))
                    advanced = True
                    break
                if m in on_stack:
                    low[node] = min(low[node], index[m])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    m = stack.pop()
                    on_stack.discard(m)
                    component.add(m)
                    if m == node:
                        break
                components.append(component)
    return components


def dominators(successors):
    count = len(successors)
    predecessors = [[] for _ in range(count)]
    for n, following in enumerate(successors):
        for m in following:
            predecessors[m].append(n)
    reachable, stack = set(), [0]
    while stack:
        block = stack.pop()
        if block not in reachable:
            reachable.add(block)
            stack.extend(successors[block])
    predecessors = [[p for p in incoming if p in reachable] for incoming in predecessors]
    everything = set(range(count))
    dominating = [everything] * count
    dominating[0] = {0}
    changed = True
    while changed:
        changed = False
        for n in sorted(reachable - {0}):
            incoming = [dominating[p] for p in predecessors[n]]
            new = (set.intersection(*incoming) if incoming else set()) | {n}
            if new != dominating[n]:
                dominating[n], changed = new, True
    # Unreachable blocks (padding after a jump) dominate nothing and belong to no loop.
    dominating = [dominating[n] if n in reachable else set() for n in range(count)]
    return dominating, predecessors


def pass_loops(instructions):
    """The path of each pass loop holding a vector multiply-add, in the order of the loops' first instructions: the
    longest way once round the loop, so the path where no vector is negligible.

    A pass is an innermost loop, found by its jump back to a block that dominates the jump. A compiler that peels a
    pass's first test enters it in two places, so that no block dominates it: such a pass is a strongly connected
    part of what is left without those jumps, holding no other loop's first block."""
    blocks, successors = control_flow(instructions)
    dominating, predecessors = dominators(successors)
    loops = {}
    for n, following in enumerate(successors):
        for header in following:
            if header in dominating[n]:
                body, stack = {header}, [n]
                while stack:
                    block = stack.pop()
                    if block not in body:
                        body.add(block)
                        stack.extend(predecessors[block])
                loops.setdefault(header, set()).update(body)
    passes = [body for header, body in loops.items() if not any(other != header and other in body for other in loops)]
    without_back_jumps = {n: [m for m in following if m not in dominating[n]] for n, following in enumerate(successors)}
    for component in strongly_connected(set(without_back_jumps), without_back_jumps):
        if any(m in component for n in component for m in without_back_jumps[n]) and not any(header in component for header in loops):
            passes.append(component)

    def cost(block):
        first, last = blocks[block]
        return instructions[first : last + 1]

    def longest_cycle(component):
        longest = []

        def extend(path):
            nonlocal longest
            for m in successors[path[-1]]:
                if m in path:
                    longest = max(longest, [instruction for n in path[path.index(m) :] for instruction in cost(n)], key=len)
                elif m in component:
                    extend(path + [m])

        for start in sorted(component):
            extend([start])
        return longest

    paths = (longest_cycle(component) for component in sorted(passes, key=min))
    return [path for path in paths if any(is_vector_multiply_add(mnemonic, operands) for _, mnemonic, operands in path)]


def vector_divisions(path):
    """The float and double vector divisions on a path."""
    return sum(1 for _, mnemonic, operands in path if is_vector_division(mnemonic, operands))


def is_root_pass(path):
    """Whether the loop compares a vector with itself, as the root passes do to pass NaN on."""
    for _, mnemonic, operands in path:
        x86 = re.match(r"%(\w+),%(\w+),", operands) if mnemonic == "vcmpeqps" else None
        arm = re.match(r"\w+\.4s, (\w+)\.4s, (\w+)\.4s", operands) if mnemonic == "fcmeq" else None
        found = x86 or arm
        if found and found.group(1) == found.group(2):
            return True
    return False


def chunk_passes(paths):
    """The passes in turn: the first saturator's (the loops up to its root pass, the first one), then of the second
    saturator's two versions of each pass, the leaner one."""
    roots = [n for n, path in enumerate(paths) if is_root_pass(path)]
    if not roots:
        sys.exit("kernel-instructions.py: no root pass found")
    first, rest = paths[: roots[0] + 1], paths[roots[0] + 1 :]
    powers = [path for path in rest if not is_root_pass(path)]
    second_roots = [path for path in rest if is_root_pass(path)]
    if len(first) not in (2, 3) or len(powers) != len(second_roots) or len(powers) not in (1, 2):
        sys.exit(f"kernel-instructions.py: {len(first)} passes found for the first saturator and {len(powers)} power and "
                 f"{len(second_roots)} root passes for the second, not 2 or 3 and one or two of each")
    return first + [min(powers, key=len), min(second_roots, key=len)]


def modelled_cycles(path, triple, cpu):
    """Cycles per turn of a loop running this path, as llvm-mca's model of the processor has it: independent of the
    machine's load, and of its timers, which a virtual machine may not offer. Branches are left out."""
    lines = []
    for _, mnemonic, operands in path:
        if not is_branch(mnemonic):
            lines.append(f"{mnemonic} {re.sub(r'(//|#).*|<.*>', '', operands)}".strip())
    iterations = 200
    mca = shutil.which("llvm-mca-14") or shutil.which("llvm-mca") or sys.exit("kernel-instructions.py: --cycles needs llvm-mca (Debian: llvm-14)")
    result = subprocess.run([mca, f"-mtriple={triple}", f"-mcpu={cpu}", f"-iterations={iterations}"], input="\n".join(lines) + "\n",
                            capture_output=True, text=True, check=True)
    return int(re.search(r"Total Cycles:\s+(\d+)", result.stdout).group(1)) / iterations


def main():
    arguments = [argument for argument in sys.argv[1:] if argument != "--cycles"]
    if len(arguments) != 1:
        sys.exit(__doc__)
    path = arguments[0]
    architecture = "aarch64" if "aarch64" in subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout else "x86-64"
    objdump, triple, kernels = TARGETS[architecture]
    text = disassembly(objdump, path)
    for name, namespace, lanes, cpu in kernels:
        passes = chunk_passes(pass_loops(function_instructions(text, f"quillmote::{namespace}::clipBlock")))
        total = sum(len(path) for path in passes)
        print(f"{name:8} {total:4d} instructions per vector of {lanes:2d} lanes, {total / lanes:5.1f} per sample "
              f"(passes {', '.join(str(len(path)) for path in passes)}; divisions {', '.join(str(vector_divisions(path)) for path in passes)})")
        if "--cycles" in sys.argv:
            cycles = [modelled_cycles(path, triple, cpu) for path in passes]
            print(f"{'':8} {sum(cycles):6.1f} cycles per vector as llvm-mca models {cpu} (passes {', '.join(f'{c:.1f}' for c in cycles)})")


if __name__ == "__main__":
    main()
