#!/bin/bash
# Renders a catalogue with quillmote-render as a Slurm array job: each task renders its own part (--shard) of one
# batch, with no coordination between the tasks. For a catalogue in 100 parts:
#
#   sbatch --array=0-99 render-catalogue.sbatch MASTERED CATALOGUE... [quillmote-render options...]
#
# MASTERED is the folder every task writes into; CATALOGUE a folder of WAV, AIFF and FLAC files, or several folders
# and files (as with --batch, a folder's subfolders are not read, and two files of one name are one too many), all on
# storage every node sees. The options go to every task: --ceiling -1 --drive 4 ... The part count is the array's
# task count, so any contiguous --array does: 0-99, 1-100, 0-198:2. To rerun some tasks of a job in 100 parts, say 7
# and 42, name them and give the count, and add --force, since the files they rendered before are there:
#
#   sbatch --array=7,42 --export=ALL,SHARDS=100 render-catalogue.sbatch MASTERED CATALOGUE... --force
#
# QUILLMOTE_RENDER names another quillmote-render than the one on PATH. A task's exit code is quillmote-render's:
# 0 when its every file rendered, 9 when some did not (its log's table says why).
#SBATCH --job-name=quillmote-catalogue
#SBATCH --cpus-per-task=2
#SBATCH --output=quillmote-catalogue-%A_%a.log
set -euo pipefail

if [[ $# -lt 2 || -z ${SLURM_ARRAY_TASK_ID:-} ]]; then
    echo "Usage: sbatch --array=0-(N-1) $0 MASTERED CATALOGUE... [quillmote-render options...]" >&2
    exit 2
fi
mastered=$1
shift

if [[ -n ${SHARDS:-} ]]; then
    # The tasks named by number, each its own part of SHARDS.
    shard="$SLURM_ARRAY_TASK_ID/$SHARDS"
else
    # --shard counts from 0; the array's tasks from its first index, in its steps. A list with gaps (0,4,5) has
    # fewer tasks than its span, and splitting by its count would leave files out, so it is refused.
    step=${SLURM_ARRAY_TASK_STEP:-1}
    span=$(((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN) / step + 1))
    if [[ $span -ne $SLURM_ARRAY_TASK_COUNT ]]; then
        echo "The array's $SLURM_ARRAY_TASK_COUNT tasks leave gaps in $SLURM_ARRAY_TASK_MIN-$SLURM_ARRAY_TASK_MAX;" \
            "give SHARDS=N to name the tasks of an N-part job by number." >&2
        exit 2
    fi
    shard="$(((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN) / step))/$SLURM_ARRAY_TASK_COUNT"
fi

# As many files at once as the task has CPUs (the renderer takes at most 64).
cpus=${SLURM_CPUS_PER_TASK:-1}
exec "${QUILLMOTE_RENDER:-quillmote-render}" --batch --into "$mastered" --shard "$shard" --jobs $((cpus < 64 ? cpus : 64)) "$@"
