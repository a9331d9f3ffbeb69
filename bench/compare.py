#!/usr/bin/env python3
"""Runs quillmote_bench's cases several times and prints each case's time as a ratio to the floor (JUCE's bare 8x
oversampler, measured in the same run), as the median of the runs with their spread (lowest to highest).

    bench/compare.py build/bench/quillmote_bench
    bench/compare.py build/bench/quillmote_bench old/quillmote_bench      # new against old, runs alternating
    QUILLMOTE_KERNELS=avx2 bench/compare.py --runs 5 NEW OLD

Given two binaries, the runs alternate between them (new, old, new, old, ...), so that a machine that speeds up or
slows down in the meantime moves both columns alike, and a last column gives the new median over the old. The
environment (QUILLMOTE_KERNELS) passes to both. By default the cases are the ProcessBlock ones that carry the speed
targets; --filter takes any regular expression of case names (the floor is always added).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

FLOOR = "Oversampler/UpAndDownOnly"
TARGET_CASES = r"ProcessBlock(Avx2)?/(Defaults|ColourFullyActive|HeavyOverloadAtMinus12)$"


def run_once(binary, case_filter, min_time):
    """{case name: CPU time / floor's CPU time} of one run of the binary."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [binary, f"--benchmark_filter=^({FLOOR}|{case_filter})", f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        if min_time:
            command.append(f"--benchmark_min_time={min_time}")
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        runs = json.load(open(out.name))["benchmarks"]
    times = {run["name"]: run["cpu_time"] for run in runs if run.get("run_type", "iteration") == "iteration"}
    if FLOOR not in times:
        sys.exit(f"compare.py: {binary} ran no {FLOOR}")
    floor = times.pop(FLOOR)
    return {name: time / floor for name, time in times.items()}


def summary(values):
    """Median, lowest and highest."""
    return statistics.median(values), min(values), max(values)


def cell(values):
    median, lowest, highest = summary(values)
    return f"{median:.3f} ({lowest:.3f}-{highest:.3f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("new", help="the benchmark binary to measure")
    parser.add_argument("old", nargs="?", help="a second binary to compare it with, run in turn with it")
    parser.add_argument("--runs", type=int, default=5, help="runs of each binary (default 5)")
    parser.add_argument("--filter", default=TARGET_CASES, help="regular expression of the case names")
    parser.add_argument("--min-time", default="", help="seconds per case and run, passed on as --benchmark_min_time")
    arguments = parser.parse_args()

    binaries = [arguments.new] + ([arguments.old] if arguments.old else [])
    for binary in binaries:
        if not os.access(binary, os.X_OK):
            sys.exit(f"compare.py: {binary} is not an executable file")
    if arguments.runs < 1:
        sys.exit("compare.py: --runs must be at least 1")

    ratios = [{} for _ in binaries]
    for run in range(arguments.runs):
        for index, binary in enumerate(binaries):
            for name, ratio in run_once(binary, arguments.filter, arguments.min_time).items():
                ratios[index].setdefault(name, []).append(ratio)
            print(f"run {run + 1} of {arguments.runs}: {binary} done", file=sys.stderr)

    kernels = os.environ.get("QUILLMOTE_KERNELS", "(fastest)")
    print(f"Time / floor ({FLOOR}), median of {arguments.runs} runs (lowest-highest); QUILLMOTE_KERNELS={kernels}")
    header = f"{'case':40} {'new':>22}"
    if arguments.old:
        header += f" {'old':>22} {'new / old':>10}"
    print(header)
    for name, values in ratios[0].items():
        line = f"{name:40} {cell(values):>22}"
        if arguments.old:
            old = ratios[1].get(name)
            line += f" {cell(old):>22} {summary(values)[0] / summary(old)[0]:10.3f}" if old else f" {'(none)':>22}"
        print(line)


if __name__ == "__main__":
    main()
