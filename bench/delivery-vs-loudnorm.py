#!/usr/bin/python3
"""Delivers each track to each loudness and true-peak target twice, side by side: with quillmote-render
(--loudness, --true-peak) and with ffmpeg's loudnorm in two passes as ffmpeg-normalize runs it (measure, then apply
the measured values with linear=true, -ar setting the rate back). Every output is measured by ffmpeg's ebur128 filter
(peak=true, to three decimals) and the renderer's outputs also by the renderer's own summary (--json). Each
delivery runs RUNS times; within a run the two tools take turns going first, so that a machine growing busier or
quieter moves both alike. Prints one row per target and track: loudness and true peak reached by both meters,
passes, the median time with the lowest and highest run, loudnorm's loudness, true peak and time, and the ratio of
the two medians; then the median ratio over the tracks for each target and over everything.

    bench/delivery-vs-loudnorm.py RENDER TRACK... [--runs 5] [--targets=-14/-1,-9/-0.3] [--timed-targets=-14/-1]
                                  [--only quillmote|loudnorm]

A renderer without --loudness (its --help names none) gets only the loudnorm half measured. bench/delivery-vs-loudnorm.sh
builds the renderer, makes the tracks and runs this.
"""
import argparse
import hashlib
import json
import math
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

TARGETS = "-23/-1,-16/-1,-14/-1,-11/-1,-9/-1,-9/-0.3"
LOUDNESS_RANGE = 11  # loudnorm's LRA, as the commands people copy give it


def run(command, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, **options)


def timed(command):
    """The result and (wall-clock seconds, CPU seconds of every thread, user and system)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = run(command)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return result, (wall, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)


def sample_rate(path):
    result = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", path])
    return int(result.stdout.strip())


def last_json_object(text):
    return json.loads(text[text.rindex("{") : text.rindex("}") + 1])


def loudnorm(track, output, loudness, true_peak):
    """ffmpeg-normalize's two passes; the seconds both took."""
    target = f"I={loudness:g}:TP={true_peak:g}:LRA={LOUDNESS_RANGE}"
    first, seconds_first = timed(["ffmpeg", "-nostdin", "-hide_banner", "-i", track, "-af", f"loudnorm={target}:print_format=json", "-f", "null", "-"])
    if first.returncode != 0:
        sys.exit(f"ffmpeg's first pass failed on {track}:\n{first.stderr[-2000:]}")
    measured = last_json_object(first.stderr)
    apply = (f"loudnorm={target}:measured_I={measured['input_i']}:measured_TP={measured['input_tp']}"
             f":measured_LRA={measured['input_lra']}:measured_thresh={measured['input_thresh']}"
             f":offset={measured['target_offset']}:linear=true:print_format=json")
    second, seconds_second = timed(["ffmpeg", "-nostdin", "-hide_banner", "-y", "-i", track, "-af", apply,
                                    "-ar", str(sample_rate(track)), "-c:a", "pcm_f32le", output])
    if second.returncode != 0:
        sys.exit(f"ffmpeg's second pass failed on {track}:\n{second.stderr[-2000:]}")
    # loudnorm says in its second report whether it kept to linear mode or fell back to dynamic
    return tuple(a + b for a, b in zip(seconds_first, seconds_second)), last_json_object(second.stderr).get("normalization_type", "?")


def deliver(render, track, output, loudness, true_peak):
    """quillmote-render's delivery: (exit code, its JSON summary or None, its message, seconds)."""
    result, seconds = timed([render, track, output, "--force", "--json", "--loudness", f"{loudness:g}", "--true-peak", f"{true_peak:g}"])
    summary = None
    if result.returncode == 0:
        summary = json.loads(result.stdout)
    return result.returncode, summary, result.stderr.strip().splitlines()[-1:] or [""], seconds


def find_key(value, key):
    """The first value under key, anywhere in a JSON value."""
    if isinstance(value, dict):
        if key in value:
            return value[key]
        value = list(value.values())
    if isinstance(value, list):
        for item in value:
            found = find_key(item, key)
            if found is not None:
                return found
    return None


def ebur128(path):
    """(integrated LUFS, true peak dBTP) by ffmpeg's ebur128 filter, to its three printed decimals."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as meta:
        result = run(["ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-af",
                      f"ebur128=peak=true:metadata=1,ametadata=print:file={meta.name}", "-f", "null", "-"])
        if result.returncode != 0:
            sys.exit(f"ffmpeg's ebur128 failed on {path}:\n{result.stderr[-2000:]}")
        text = open(meta.name).read()
    integrated = float(re.findall(r"lavfi\.r128\.I=(-?[0-9.]+)", text)[-1])
    peak = max(float(value) for value in re.findall(r"lavfi\.r128\.true_peaks_ch[0-9]+=([0-9.]+)", text))
    return integrated, 20 * math.log10(peak) if peak > 0 else -math.inf


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def spread(times):
    walls = [wall for wall, _ in times]
    return f"{statistics.median(walls):6.2f} ({min(walls):.2f}-{max(walls):.2f})"


def cpu(times):
    return f"{statistics.median(seconds for _, seconds in times):5.2f}"


def mark(loudness, true_peak, target):
    """'' when a reading meets the target (within 0.1 LU, at or under the limit), else what it misses."""
    misses = []
    if abs(loudness - target[0]) > 0.1 + 1e-9:
        misses.append("L")
    if true_peak > target[1] + 1e-9:
        misses.append("TP")
    return "" if not misses else " !" + "+".join(misses)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("render", help="the quillmote-render to measure")
    parser.add_argument("tracks", nargs="+", help="the files to deliver")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each delivery (default 5)")
    parser.add_argument("--targets", default=TARGETS, help=f"LUFS/dBTP pairs, comma-separated (default {TARGETS})")
    parser.add_argument("--timed-targets", default=None,
                        help="run only these targets (LUFS/dBTP pairs) RUNS times, the others once (default: all RUNS times)")
    parser.add_argument("--only", choices=["quillmote", "loudnorm"], default=None,
                        help="run one tool alone (for its readings; the ratios need both)")
    parser.add_argument("--scratch", default=None, help="folder for the outputs (default: a temporary one)")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        sys.exit("delivery-vs-loudnorm: --runs must be at least 1")
    def parse_targets(text):
        return [tuple(float(value) for value in pair.split("/")) for pair in text.split(",")]

    targets = parse_targets(arguments.targets)
    timed_targets = targets if arguments.timed_targets is None else parse_targets(arguments.timed_targets)
    has_delivery = "--loudness" in run([arguments.render, "--help"]).stdout and arguments.only != "loudnorm"
    has_loudnorm = arguments.only != "quillmote"
    if not has_delivery and has_loudnorm:
        print(f"measuring ffmpeg's loudnorm alone", file=sys.stderr)

    scratch = tempfile.TemporaryDirectory() if arguments.scratch is None else None
    folder = arguments.scratch or scratch.name
    os.makedirs(folder, exist_ok=True)

    rows = {}
    loads = []
    for run_index in range(arguments.runs):
        for target in targets if run_index == 0 else [target for target in targets if target in timed_targets]:
            for track in arguments.tracks:
                row = rows.setdefault((target, track), dict(ours=[], theirs=[], digests=set()))
                name = f"{os.path.splitext(os.path.basename(track))[0]}_{target[0]:g}_{target[1]:g}"
                ours_path = os.path.join(folder, name + "-quillmote.wav")
                theirs_path = os.path.join(folder, name + "-loudnorm.wav")
                # The two tools take turns going first, run by run.
                order = ["theirs", "ours"] if run_index % 2 == 0 else ["ours", "theirs"]
                for tool in order:
                    if tool == "theirs" and has_loudnorm:
                        seconds, mode = loudnorm(track, theirs_path, *target)
                        row["theirs"].append(seconds)
                        if run_index == 0:
                            row["theirs_mode"] = mode
                            row["theirs_meter"] = ebur128(theirs_path)
                        os.remove(theirs_path)
                    elif tool == "ours" and has_delivery:
                        code, summary, message, seconds = deliver(arguments.render, track, ours_path, *target)
                        row["code"], row["message"] = code, message[0]
                        if code != 0:
                            continue
                        row["ours"].append(seconds)
                        row["digests"].add(digest(ours_path))
                        if run_index == 0:
                            row["summary"] = summary
                            row["ours_meter"] = ebur128(ours_path)
                        os.remove(ours_path)
            loads.append(float(open("/proc/loadavg").read().split()[0]))
        print(f"run {run_index + 1} of {arguments.runs} done (load {loads[-1]:.2f})", file=sys.stderr)

    runs = f"{arguments.runs} times" if timed_targets == targets else f"{arguments.runs} times at {arguments.timed_targets} and once at the others"
    print(f"Each delivery {runs}, the tools in turn; time: wall-clock seconds, median (lowest-highest); "
          f"cpu: CPU seconds, all threads, median; "
          f"1-minute load average over the runs {min(loads):.2f} to {max(loads):.2f}.")
    print("quillmote-render: loudness and true peak by its own summary / by ffmpeg's ebur128; passes; time.")
    print(f"loudnorm (two passes, LRA={LOUDNESS_RANGE}, linear=true asked): by ffmpeg's ebur128; the mode it ran in; time.")
    print("! marks a reading more than 0.1 LU from the target (L) or over the true-peak limit (TP).")
    header = (f"{'target':>13} {'track':24} | {'LUFS own':>8} {'dBTP own':>8} {'LUFS ff':>8} {'dBTP ff':>8} {'passes':>6} "
              f"{'time':>19} {'cpu':>5} | {'LUFS ff':>8} {'dBTP ff':>8} {'mode':>7} {'time':>19} {'cpu':>5} | {'ratio':>5}")
    print(header)
    print("-" * len(header))
    ratios, cpu_ratios = {}, {}
    for (target, track), row in rows.items():
        label = f"{target[0]:g} / {target[1]:g}"
        name = os.path.basename(track)
        theirs = "(not run)"
        if has_loudnorm:
            theirs_lufs, theirs_tp = row["theirs_meter"]
            theirs = f"{theirs_lufs:8.3f} {theirs_tp:8.3f} {row['theirs_mode']:>7} {spread(row['theirs']):>19} {cpu(row['theirs'])}"
            theirs += mark(theirs_lufs, theirs_tp, target)
        if not has_delivery:
            print(f"{label:>13} {name:24} | {'(not run)':>68} | {theirs}")
            continue
        if row["code"] != 0:
            print(f"{label:>13} {name:24} | exit {row['code']}: {row['message'][:60]:60} | {theirs}")
            continue
        summary = row["summary"]
        own_lufs = find_key(summary.get("outputLevels", {}), "integratedLufs")
        own_tp = find_key(summary.get("outputLevels", {}), "truePeakDbtp")
        passes = find_key(summary, "passes")
        ff_lufs, ff_tp = row["ours_meter"]
        ratio_text = ""
        if has_loudnorm:
            ratio = statistics.median(wall for wall, _ in row["ours"]) / statistics.median(wall for wall, _ in row["theirs"])
            ratios.setdefault(target, []).append(ratio)
            cpu_ratios.setdefault(target, []).append(statistics.median(c for _, c in row["ours"]) / statistics.median(c for _, c in row["theirs"]))
            ratio_text = f"{ratio:5.2f}"
        flags = mark(own_lufs, own_tp, target) + mark(ff_lufs, ff_tp, target)
        if len(row["digests"]) > 1:
            flags += " !outputs differ between runs"
        print(f"{label:>13} {name:24} | {own_lufs:8.3f} {own_tp:8.3f} {ff_lufs:8.3f} {ff_tp:8.3f} {str(passes):>6} "
              f"{spread(row['ours']):>19} {cpu(row['ours'])} | {theirs} | {ratio_text}{flags}")
    if ratios:
        print()
        for target, values in ratios.items():
            print(f"{target[0]:g} LUFS / {target[1]:g} dBTP: quillmote-render's median wall-clock time / loudnorm's, median over "
                  f"{len(values)} tracks: {statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})")
        every = [value for values in ratios.values() for value in values]
        print(f"Every target and track: {statistics.median(every):.2f} ({min(every):.2f}-{max(every):.2f})")
        # On a busy machine a program on two threads gets about twice the share of one on a single thread, so the
        # wall-clock ratio flatters the renderer; the CPU time it spent says what it would cost on an idle one.
        every = [value for values in cpu_ratios.values() for value in values]
        print(f"CPU time, the same ratio over every target and track: {statistics.median(every):.2f} ({min(every):.2f}-{max(every):.2f})")


if __name__ == "__main__":
    main()
