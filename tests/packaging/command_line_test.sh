#!/bin/bash
# command_line_test.sh CORVANE: the command line answered without a window.
# Every case runs without a display (no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM), where the dialog cannot run: only an answer on the
# terminal, or the one line that says there is no display, can pass; a dialog
# that opens all the same (-platform offscreen) is ended after 10 s. Each row:
# arguments | exit status | what stdout holds | what stderr holds.
set -u
corvane=$1
no_display="^corvane: no display \(DISPLAY and WAYLAND_DISPLAY are not set\);.*'QT_QPA_PLATFORM=offscreen corvane'.*'xvfb-run -a corvane'$"
cases=(
    "--help|0|Usage: |"
    "-h|0|Z4736_SLOT1..7=IFNAME|"
    "--help|0|append every frame of every slot to FILE|"
    "--version|0|^corvane [0-9]+\.[0-9]+\.[0-9]+$|"
    "-v|0|^corvane [0-9]+\.[0-9]+\.[0-9]+$|"
    "-platform offscreen --version|0|^corvane |"
    "-style Fusion -reverse --help|0|Usage: |"
    "-testability --version|0|^corvane |"
    "-qwindowtitle T -stylesheet none.qss -widgetcount -v|0|^corvane |"
    "|1||$no_display"
    "-style Fusion|1||no display"
    "--bogus|2||^corvane: Unknown option 'bogus'\.$"
    "-fn fixed|2||^corvane: Unknown option 'fn'\.$"
    "--help-all|2||Unknown option 'help-all'"
    "slot1|2||^corvane: unexpected argument 'slot1'\.$"
    "--version extra|2||unexpected argument 'extra'"
)
failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r args status out err <<<"$row"
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$corvane" $args >stdout.txt 2>stderr.txt
    got=$?
    problem=
    [ "$got" -eq "$status" ] || problem="exit $got, not $status"
    [ -z "$out" ] || grep -Eq -- "$out" stdout.txt || problem="$problem; stdout lacks /$out/"
    [ -n "$out" ] || [ ! -s stdout.txt ] || problem="$problem; stdout not empty"
    [ -z "$err" ] || grep -Eq -- "$err" stderr.txt || problem="$problem; stderr lacks /$err/"
    if [ "$status" -eq 2 ] && ! grep -q "Try 'corvane --help'" stderr.txt; then
        problem="$problem; no hint to --help"
    fi
    if [ -z "$args" ] && [ "$(wc -l <stderr.txt)" -ne 1 ]; then
        problem="$problem; not one line on stderr"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL corvane $args: ${problem#; }"
        sed 's/^/  stdout: /' stdout.txt
        sed 's/^/  stderr: /' stderr.txt
        failed=$((failed + 1))
    else
        echo "ok   corvane $args"
    fi
done
rm -f stdout.txt stderr.txt
echo "$(( ${#cases[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
