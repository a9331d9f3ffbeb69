#!/bin/bash
# The README's array-job script on a real one-node Slurm cluster: munged, slurmctld and slurmd started here with their
# own configuration in a temporary folder, the script submitted as an array job over a small catalogue, and every
# file checked to come out once, byte for byte as a local --batch renders it. Everything stops at the end.
#
#   tests/slurm/run-array-job.sh QUILLMOTE_RENDER SBATCH_SCRIPT README
set -euo pipefail
render=$(realpath "$1")
script=$(realpath "$2")
readme=$3
tasks=3
settings=(--ceiling -3 --drive 6 --color 0.7)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

for program in mungekey munged slurmctld slurmd sbatch squeue sinfo scontrol scancel sox; do
    command -v "$program" > /dev/null || {
        echo "$program is missing: tools/install-packages.sh installs it (tools/packages.txt)" >&2
        exit 1
    }
done

# The README shows the script whole; the two must not drift apart.
diff <(sed -n '/^```bash$/,/^```$/p' "$readme" | sed '1d;$d') "$script" > /dev/null ||
    fail "the sbatch script in $readme differs from $script"

# The script's numbering, with the array's variables set by hand and echo in place of the renderer: a contiguous
# array of any start and step gives the parts 0 to COUNT-1 of COUNT, SHARDS names tasks by number, and an array with
# gaps is refused rather than leave files out.
numbering() { # ID MIN MAX STEP COUNT SHARDS -> the --shard the task gets, or "refused"
    SLURM_ARRAY_TASK_ID=$1 SLURM_ARRAY_TASK_MIN=$2 SLURM_ARRAY_TASK_MAX=$3 SLURM_ARRAY_TASK_STEP=$4 \
        SLURM_ARRAY_TASK_COUNT=$5 SHARDS=$6 QUILLMOTE_RENDER=echo bash "$script" out in 2> /dev/null |
        grep -o -- '--shard [^ ]*' || echo refused
}
while read -r id min max step count shards expected; do
    got=$(numbering "$id" "$min" "$max" "$step" "$count" "${shards/-/}")
    [[ $got == "$expected" ]] || fail "task $id of --array $min-$max:$step ($count tasks, SHARDS=$shards): $got, not $expected"
done << 'EOF'
0 0 2 1 3 - --shard 0/3
2 0 2 1 3 - --shard 2/3
1 1 3 1 3 - --shard 0/3
3 1 3 1 3 - --shard 2/3
7 1 7 3 3 - --shard 2/3
4 0 5 1 3 - refused
4 4 5 1 2 100 --shard 4/100
EOF

T=$(mktemp -d /tmp/quillmote-slurm.XXXXXX)
chmod 711 "$T" # munged wants execute permission for all on every folder above its socket
mkdir -m 711 "$T/munge"
mkdir "$T/state" "$T/spool" "$T/catalogue" "$T/logs"

# A small catalogue: WAV and FLAC, mono and stereo, 16 and 24-bit, three rates; the drive pushes it into the clipper.
sox -V1 -n -r 44100 -b 16 -c 2 "$T/catalogue/01-sine.wav" synth 0.4 sine 220 sine 330 norm -1
sox -V1 -n -r 48000 -b 24 -c 2 "$T/catalogue/02-noise.flac" synth 0.3 pinknoise norm -3
sox -V1 -n -r 48000 -b 16 -c 1 "$T/catalogue/03-mono.wav" synth 0.5 square 110 norm -2
sox -V1 -n -r 96000 -b 24 -c 2 "$T/catalogue/04-sweep.flac" synth 0.25 sine 40-8000 norm -1
sox -V1 -n -r 44100 -b 24 -c 2 "$T/catalogue/05-pluck.wav" synth 0.35 pluck 196 pluck 294 norm -0.5
"$render" --batch "$T/catalogue" --into "$T/local" "${settings[@]}" > "$T/local.txt"

free_port() {
    local port
    while :; do
        port=$(shuf -i 20000-60000 -n 1)
        [[ -z $(ss -Hltn "sport = :$port") ]] && echo "$port" && return
    done
}
node=$(hostname -s) # slurmd finds its node by this name
me=$(id -un)
cat > "$T/slurm.conf" << EOF
ClusterName=quillmote-test
SlurmctldHost=localhost
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$me
SlurmdUser=$me
AuthType=auth/munge
AuthInfo=socket=$T/munge/munge.sock
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/slurmctld.pid
SlurmdPidFile=$T/slurmd.pid
SlurmctldLogFile=$T/slurmctld.log
SlurmdLogFile=$T/slurmd.log
# No cgroups: a container's cgroup v1 without the freezer drains the node and runs nothing.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SchedulerParameters=batch_sched_delay=0
MailProg=/bin/true
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc)
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$T/slurm.conf

daemons=() # munged, slurmctld, slurmd
running() { case "$(ps -o stat= -p "$1")" in "" | Z*) return 1 ;; esac }
stop_all() {
    [[ ${#daemons[@]} -eq 0 ]] && return
    # A job's steps outlive slurmd, so the jobs go first.
    if [[ ${#daemons[@]} -ge 2 ]] && running "${daemons[1]}"; then
        timeout 5 scancel -u "$me" || true
        for _ in $(seq 50); do
            [[ -z $(timeout 2 squeue -h) ]] && break
            sleep 0.1
        done
    fi
    local i pid
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
        pid=${daemons[i]}
        kill "$pid" 2> /dev/null || true
        for _ in $(seq 30); do
            running "$pid" || break
            sleep 0.1
        done
        kill -9 "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    done
    daemons=()
}
main=$BASHPID # bash may run the EXIT trap in a $(...) child too
trap '[[ $BASHPID == "$main" ]] && { stop_all; rm -rf "$T"; }' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# setsid: a runner that signals the test's process group (CTest's timeout) must not take the daemons down before
# the jobs are cancelled.
mungekey -c -k "$T/munge/munge.key"
setsid munged -F --socket="$T/munge/munge.sock" --key-file="$T/munge/munge.key" --pid-file="$T/munge/munged.pid" \
    --seed-file="$T/munge/munged.seed" --log-file="$T/munge/munged.log" > "$T/munged.out" 2>&1 &
daemons+=($!)
for _ in $(seq 100); do
    [[ -S $T/munge/munge.sock ]] && break
    sleep 0.05
done
setsid slurmctld -D > "$T/slurmctld.out" 2>&1 &
daemons+=($!)
setsid slurmd -D > "$T/slurmd.out" 2>&1 &
daemons+=($!)
node_state() { sinfo -h -n "$node" -o %t 2> /dev/null; }
for _ in $(seq 300); do
    [[ $(node_state) == idle ]] && break
    sleep 0.1
done
[[ $(node_state) == idle ]] || {
    cat "$T"/*.out
    fail "the node did not come up idle"
}

# The README's script, as a user submits it; one CPU a task, so that two of the three run at once.
job=$(QUILLMOTE_RENDER=$render sbatch --parsable --array=0-$((tasks - 1)) --cpus-per-task=1 -D "$T" \
    -o "$T/logs/%A_%a.log" "$script" "$T/mastered" "$T/catalogue" "${settings[@]}")
for _ in $(seq 600); do # at most 2 minutes; a draining node fails at once
    [[ -z $(squeue -h -j "$job") ]] && break
    case "$(node_state)" in dr* | down* | fail* | inval*) break ;; esac
    sleep 0.1
done

states=$(scontrol -o show job "$job" | grep -o 'ArrayTaskId=[^ ]*\|JobState=[^ ]*\|ExitCode=[^ ]*' | paste -d' ' - - -)
echo "$states"
grep -h "^  shard " "$T"/logs/*.log
[[ $(grep -c 'JobState=COMPLETED ExitCode=0:0' <<< "$states") -eq $tasks && $(wc -l <<< "$states") -eq $tasks ]] || {
    cat "$T"/logs/*.log "$T"/slurm*.log
    fail "not every task completed with exit 0"
}
# A node that drained has failed something without saying so in the tasks' states.
[[ $(node_state) == idle ]] || fail "the node is $(node_state) after the job"

# Each file in exactly one task's table, and the same files, byte for byte, as the local render.
for input in "$T"/catalogue/*; do
    name=$(basename "$input")
    rows=$(cat "$T"/logs/*.log | grep -c "^  $name ")
    [[ $rows -eq 1 ]] || fail "$name is in $rows tasks' tables"
done
[[ $(ls -A "$T/mastered") == $(ls -A "$T/local") ]] || fail "the job wrote $(ls -A "$T/mastered" | tr '\n' ' ')"
for output in "$T"/local/*; do
    cmp "$output" "$T/mastered/$(basename "$output")" || fail "$(basename "$output") differs from the local render"
done
echo "All $(ls "$T/local" | wc -l) files rendered once by $tasks array tasks, identical to the local render."
