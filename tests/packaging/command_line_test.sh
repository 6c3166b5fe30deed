#!/bin/bash
# command_line_test.sh CORVANE: the command line answered without a window.
# Every case runs without a display and on Qt's xcb platform, where making
# the dialog's application would abort: only an answer on the terminal can
# pass; a dialog that opens all the same (-platform offscreen) is ended after
# 10 s. Each row: arguments | exit status | what stdout holds | what stderr holds.
set -u
corvane=$1
cases=(
    "--help|0|Usage: |"
    "-h|0|Z4736_SLOT1..7=IFNAME|"
    "--version|0|^corvane [0-9]+\.[0-9]+\.[0-9]+$|"
    "-v|0|^corvane [0-9]+\.[0-9]+\.[0-9]+$|"
    "-platform offscreen --version|0|^corvane |"
    "-style Fusion -reverse --help|0|Usage: |"
    "--bogus|2||^corvane: Unknown option 'bogus'\.$"
    "--help-all|2||Unknown option 'help-all'"
    "slot1|2||^corvane: unexpected argument 'slot1'\.$"
    "--version extra|2||unexpected argument 'extra'"
    "-platform|2||Missing value after '-platform'"
)
failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r args status out err <<<"$row"
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 10 "$corvane" $args >stdout.txt 2>stderr.txt
    got=$?
    problem=
    [ "$got" -eq "$status" ] || problem="exit $got, not $status"
    [ -z "$out" ] || grep -Eq -- "$out" stdout.txt || problem="$problem; stdout lacks /$out/"
    [ -n "$out" ] || [ ! -s stdout.txt ] || problem="$problem; stdout not empty"
    [ -z "$err" ] || grep -Eq -- "$err" stderr.txt || problem="$problem; stderr lacks /$err/"
    if [ "$status" -ne 0 ] && ! grep -q "Try 'corvane --help'" stderr.txt; then
        problem="$problem; no hint to --help"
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
