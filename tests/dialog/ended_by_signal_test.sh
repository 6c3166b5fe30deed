#!/bin/bash
# ended_by_signal_test.sh CORVANE RECORDING_DIR: the program, started under a
# virtual X server with the recording fake (RECORDING_DIR/libz4736.so.1) in
# place of the driver library, is ended by SIGTERM and by SIGINT as by its
# close box: it leaves the module of the active slot and exits with 0, and
# says nothing of its X connection.
# Without xvfb-run or xwininfo the test is skipped (exit 77).
set -u

# Waits until the dialog of process $1 is shown; fails unless that process
# runs on the recording library in $2.
shown() {
    for _ in $(seq 100); do
        xwininfo -name Corvane 2>/dev/null | grep -q "Map State: IsViewable" && break
        sleep 0.1
    done
    xwininfo -name Corvane 2>/dev/null | grep -q "Map State: IsViewable" || { echo "the dialog did not show"; return 1; }
    grep -q "$2/libz4736.so.1" "/proc/$1/maps" || { echo "not the recording library"; return 1; }
}

# Under the X server: --signal SIGNAL CORVANE RECORDING_DIR STDERR starts
# the program as a job of its own (one that does not ignore SIGINT, as a
# script's background job would), sends it SIGNAL once its dialog shows, and
# prints its exit status.
if [ "${1:-}" = --signal ]; then
    set -m
    "$3" 2>"$5" &
    pid=$!
    shown "$pid" "$4" >&2 || { kill "$pid"; exit 1; }
    kill -"$2" "$pid"
    wait "$pid"
    echo $?
    exit 0
fi

corvane=$1 recording=$(cd "$2" && pwd)
for tool in xvfb-run xwininfo; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LD_LIBRARY_PATH=$recording${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export CORVANE_RECORDED_CALLS=$work/calls.txt
unset QT_QPA_PLATFORM

failed=0
check() { # name, the program's exit status
    local problem=
    [ "$2" -eq 0 ] || problem="exit $2, not 0"
    calls=$(paste -sd' ' "$work/calls.txt" 2>/dev/null)
    [ "$calls" = "RestoreZ4736(1)" ] || problem="$problem; driver calls '$calls', not 'RestoreZ4736(1)'"
    ! grep -q "X11 connection" "$work/stderr.txt" || problem="$problem; it told of its X connection"
    if [ -n "$problem" ]; then
        echo "FAIL $1: ${problem#; }"
        sed 's/^/  stderr: /' "$work/stderr.txt"
        failed=$((failed + 1))
    else
        echo "ok   $1"
    fi
    rm -f "$work/calls.txt"
}

for signal in TERM INT; do
    # From a display number of its own choosing on: two xvfb-run -a started
    # at once from the same number can both take it.
    status=$(xvfb-run -a -n $((200 + RANDOM % 700)) "$0" --signal "$signal" "$corvane" "$recording" \
             "$work/stderr.txt")
    check "SIG$signal to the program" "${status:-1}"
done

echo "$((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
