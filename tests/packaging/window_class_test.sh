#!/bin/bash
# window_class_test.sh CORVANE DESKTOP_ENTRY: the dialog, started under a
# virtual X server, has the window class (WM_CLASS) that the desktop entry
# names in StartupWMClass, so that a desktop shell finds the launcher of the
# window. Without xvfb-run or xprop the test is skipped (exit 77).
set -u
corvane=$1 entry=$2
for tool in xvfb-run xprop xwininfo; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
if [ -z "$wanted" ]; then
    echo "$entry has no StartupWMClass"
    exit 1
fi
# WM_CLASS(STRING) = "instance", "class", once the dialog's window is viewable.
got=$(env -u QT_QPA_PLATFORM xvfb-run -a bash -c '
    "$1" & pid=$!
    for _ in $(seq 100); do
        xwininfo -name Corvane 2>/dev/null | grep -q "Map State: IsViewable" && break
        sleep 0.1
    done
    xprop -name Corvane WM_CLASS
    kill "$pid"
    wait "$pid" 2>/dev/null' _ "$corvane")
echo "$got"
class=$(printf '%s\n' "$got" | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
if [ "$class" != "$wanted" ]; then
    echo "the window's class is '$class', the desktop entry's StartupWMClass '$wanted'"
    exit 1
fi
echo "window class $class, as the desktop entry says"
