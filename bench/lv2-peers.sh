#!/usr/bin/env bash
# Our LV2 against the peer limiters Debian packages, every one through lilv in the same loop (quillmote_format_bench's
# Lv2InLilv cases): 512-sample stereo blocks at 48 kHz, a -6 dBFS ceiling, 60 s of audio per case and run. Installs
# the peers (tools/packages-bench.txt), builds quillmote_format_bench in build/ (configured as tools/setup.sh does
# when build/ has no build yet), runs all cases RUNS times in turn (default 5), and prints per plug-in the median
# x_realtime (CPU time) with the lowest and highest run, and our lead over the fastest peer. QUILLMOTE_KERNELS passes
# through to our plug-in. Time it on an idle machine; the load is printed before and after.
#   bench/lv2-peers.sh                              # our plug-in on the fastest kernels the CPU runs
#   QUILLMOTE_KERNELS=avx2 bench/lv2-peers.sh       # on its AVX2 kernels
#   QUILLMOTE_KERNELS=avx2 bench/lv2-peers.sh 9     # 9 runs
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/portable-libraries.sh
step_label=lv2-peers

runs=${1:-5}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "lv2-peers: RUNS must be a whole number of runs, 1 or more, not '$runs'" >&2
    exit 2
fi

step tools/install-packages.sh
step tools/install-packages.sh tools/packages-bench.txt
if [[ ! -f build/build.ninja ]]; then
    step configure_linux_build build "$(uname -m)"
fi
step cmake --build build --target quillmote_format_bench --parallel "$(nproc)"
bench=build/bench/quillmote_format_bench_artefacts/Release/quillmote_format_bench

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
run_cases() { "$bench" --benchmark_filter='^Lv2InLilv/' --benchmark_out="$results/$1.json" --benchmark_out_format=json > /dev/null; }

echo "Load before: $(uptime)"
for ((run = 1; run <= runs; ++run)); do
    # What the first run says on stderr (the machine, a peer not installed) is enough; later runs repeat it.
    if [[ $run -eq 1 ]]; then
        run_cases "$run"
    else
        run_cases "$run" 2> /dev/null
    fi
    echo "run $run of $runs done"
done
echo "Load after: $(uptime)"

python3 - "$results" "$runs" <<'EOF'
import glob, json, os, statistics, sys

results, runs = sys.argv[1], int(sys.argv[2])
speeds, errors = {}, {}
for path in sorted(glob.glob(os.path.join(results, "*.json"))):
    for case in json.load(open(path))["benchmarks"]:
        # Lv2InLilv/NAME/iterations:N, where NAME may hold a setting: x42-dpl/TruePeak
        name = "/".join(part for part in case["name"].split("/")[1:] if not part.startswith("iterations:"))
        if case.get("error_occurred"):
            errors[name] = case.get("error_message", "")
        else:
            speeds.setdefault(name, []).append(case["x_realtime"])

kernels = os.environ.get("QUILLMOTE_KERNELS") or "(unset: the fastest the CPU runs)"
print(f"x_realtime through lilv, median of {runs} runs (lowest-highest); QUILLMOTE_KERNELS={kernels}")
for name, values in speeds.items():
    print(f"  {name:32} {statistics.median(values):7.1f}  ({min(values):.1f}-{max(values):.1f})")
for name, message in errors.items():
    print(f"  {name:32} skipped: {message}")

# Ours is "Quillmote" with the colour stage idle and "Quillmote/Color0.30" with it running.
ours = {name: statistics.median(values) for name, values in speeds.items() if name.split("/")[0] == "Quillmote"}
peers = {name: statistics.median(values) for name, values in speeds.items() if name not in ours}
if "Quillmote" not in ours:
    sys.exit("lv2-peers: our LV2 did not run")
if not peers:
    sys.exit("lv2-peers: no peer ran")
# A peer's case named with a setting ("x42-dpl/TruePeak") runs its oversampling or true-peak detection, as our chain
# always oversamples; the plain name runs its defaults.
for group, members in (("at its defaults", [n for n in peers if "/" not in n]), ("oversampling", [n for n in peers if "/" in n])):
    if members:
        best = max(members, key=peers.get)
        for name, speed in ours.items():
            print(f"Lead of {name} over the fastest peer {group} ({best}): {100 * (speed / peers[best] - 1):+.0f}%")
EOF
