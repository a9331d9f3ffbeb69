#!/usr/bin/env bash
# quillmote-render's delivery to loudness and true-peak targets against ffmpeg's two-pass loudnorm, on the same
# generated tracks, in one run: builds quillmote-render in build/ (configured as tools/setup.sh does when build/ has
# no build yet), writes the tracks once into build/delivery-tracks/ (bench/make-delivery-tracks.py: five songs of 3
# to 4 minutes, mono and stereo, 44.1 and 48 kHz), then runs bench/delivery-vs-loudnorm.py over them: every track to
# every target RUNS times (default 5), the two tools in turn, each output measured by ffmpeg's ebur128. Prints the
# load before and after; time it on a machine as idle as you can get. Arguments after RUNS pass to the Python
# script, for example --targets=-14/-1,-9/-0.3.
#   bench/delivery-vs-loudnorm.sh
#   bench/delivery-vs-loudnorm.sh 9 --targets=-14/-1
#   bench/delivery-vs-loudnorm.sh 3 --timed-targets=-14/-1     # 3 timed runs at -14/-1, one run at the others
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/portable-libraries.sh
step_label=delivery-vs-loudnorm

runs=${1:-5}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "delivery-vs-loudnorm: RUNS must be a whole number of runs, 1 or more, not '$runs'" >&2
    exit 2
fi
shift || true

step tools/install-packages.sh
if [[ ! -f build/build.ninja ]]; then
    step configure_linux_build build "$(uname -m)"
fi
step cmake --build build --target quillmote-render --parallel "$(nproc)"
step /usr/bin/python3 bench/make-delivery-tracks.py build/delivery-tracks > /dev/null
mapfile -t tracks < <(/usr/bin/python3 bench/make-delivery-tracks.py build/delivery-tracks --list)

echo "Load before: $(uptime)"
/usr/bin/python3 bench/delivery-vs-loudnorm.py build/bin/quillmote-render "${tracks[@]}" --runs "$runs" "$@"
echo "Load after: $(uptime)"
