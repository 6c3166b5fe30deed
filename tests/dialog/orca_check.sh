#!/bin/bash
# orca_check.sh CORVANE [LOG]: what Orca says while a user who stays on the
# buttons adds a message and enables it. Under a virtual X server with
# openbox and a session bus of its own, Orca listens with its debug log on
# (LOG, by default in a temporary folder) while xdotool presses the keys:
# Shift+Tab to Initiate and Space, Tab to Add and Space, Shift+Tab back to the
# list and Down, Tab to Enable and Space (count 1: it runs out at once), Space
# once more, Tab to Add and Space, Shift+Tab to Delete and Space. Prints
# Orca's speech and checks that the new rows and each change of the status
# were spoken, and that nothing of the list was read after the Delete (the
# focus stayed on the button). Not run by ctest: it needs orca,
# speech-dispatcher, openbox and xdotool (apt-get install --no-install-recommends
# orca speech-dispatcher openbox xdotool), and about 40 s.
set -u
if [ "${1:-}" != --inside ]; then
    corvane=$(realpath "$1")
    log=${2:-$(mktemp -d)/orca.log}
    for tool in xvfb-run dbus-run-session openbox orca xdotool xwininfo; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
    done
    env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x720x24" \
        dbus-run-session -- "$0" --inside "$corvane" "$log" >/dev/null 2>&1
    speech=$(sed -n "s/^[0-9:.]* - SPEECH OUTPUT: '\(.*\)' \?{.*/\1/p" "$log" |
             grep -vE '^(left shift|tab|space) $')
    printf '%s\n' "$speech" | sed 's/^/  /'
    failed=0
    for said in "notification New row: Handle No. 1, ID 7FF, Status Disable." \
                "notification Handle No. 1, Status 1." \
                "notification Handle No. 1, Status Disable." \
                "notification New row: Handle No. 2, ID 7FF, Status Disable."; do
        if printf '%s\n' "$speech" | grep -qxF "$said"; then
            echo "ok   heard: $said"
        else
            echo "FAIL not heard: $said"
            failed=$((failed + 1))
        fi
    done
    # After the last key, Space on Delete.
    after=$(sed -n "s/^[0-9:.]* - SPEECH OUTPUT: '\(.*\)' \?{.*/\1/p" "$log" | sed -n '/^space $/h; /^space $/!H; ${x;p}' |
            sed 1d | grep -v '^Screen reader off\.$')
    if [ -z "$after" ]; then
        echo "ok   nothing read after the Delete"
    else
        echo "FAIL read after the Delete: $(printf '%s' "$after" | paste -sd' ')"
        failed=$((failed + 1))
    fi
    echo "Orca's debug log: $log"
    echo "$((5 - failed)) passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
fi

corvane=$2 log=$3
home=$(mktemp -d)
export HOME=$home XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
rm -f "$log" # a log of an earlier run would pass for this one's
openbox & openbox=$!
orca --replace --debug-file="$log" & orca=$!
for _ in $(seq 150); do grep -q "SPEECH OUTPUT" "$log" 2>/dev/null && break; sleep 0.2; done
"$corvane" & pid=$!
for _ in $(seq 100); do xwininfo -name Corvane 2>/dev/null | grep -q IsViewable && break; sleep 0.1; done
for _ in $(seq 150); do grep -q "SPEECH OUTPUT: 'Corvane dialog" "$log" && break; sleep 0.2; done
sleep 1 # Orca presents the focused control after the dialog
keys() { xdotool key --delay 400 "$@"; sleep 1.5; }
keys shift+Tab # Initiate: the message buttons are still disabled
keys space
keys Tab Tab Tab Tab # Disable, Enable, Delete, Add
keys space
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab # back to the list
keys Down
keys Tab Tab Tab # Initiate, Disable, Enable
keys space
sleep 1
keys space
keys Tab Tab # Delete, Add
keys space
keys shift+Tab # Delete: the first row is still selected
keys space
sleep 1
kill "$pid"
wait "$pid"
kill "$orca" "$openbox"
wait
rm -rf "$home"
