# Sourced by the project's scripts: the helpers they all use.

# Where Debian's JUCE 7.0.5 keeps its CMake package (juceaide included): the cross builds configure against it.
juce_dir=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5

# step COMMAND [ARGS...]: runs a command between two log lines, the second with how long it took. A script sets
# step_label to name itself in those lines.
step()
{
    local started=$SECONDS label=${step_label:+$step_label: }
    echo "=== $label$*"
    "$@"
    echo "=== $label$1 took $((SECONDS - started)) s"
}

# side_by_side COMMAND...: runs the commands (each a function or program, with its arguments in the same word) at
# once, each one's output kept apart, waits for them all and prints each one's output in the order given; fails if
# any failed. For work that keeps one process busy at a time (emulators, packagers), on a machine with cores to spare.
side_by_side()
{
    local logs failed=0 n command
    local -a pids=()
    logs=$(mktemp -d)
    for command in "$@"; do
        # shellcheck disable=SC2086 # a command with its arguments, split on purpose
        $command > "$logs/${#pids[@]}.log" 2>&1 &
        pids+=($!)
    done
    for n in "${!pids[@]}"; do
        wait "${pids[$n]}" || failed=1
        cat "$logs/$n.log"
    done
    rm -rf "$logs"
    return "$failed"
}

# with_display COMMAND [ARGS...]: runs a command that draws windows (editor tests, Wine) on a virtual X display
# when there is no real one. By default Xvfb resets whenever its last client leaves, closing a connection that has
# just been accepted; CTest's test processes each connect as they start, so one would now and then die of SIGPIPE
# writing its first request. -noreset keeps the server as it is for the whole command.
with_display()
{
    if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
    else
        "$@"
    fi
}
