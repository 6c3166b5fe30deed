#!/bin/sh
# validate.sh TOOL ARGS...: runs a validator; passes when it exits 0 and
# prints no warning or error. A validator that is not installed skips the
# test (exit 77); scripts/test installs them all.
tool=$1
if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
fi
out=$("$@" 2>&1)
status=$?
[ -n "$out" ] && printf '%s\n' "$out"
[ $status -eq 0 ] || exit 1
# desktop-file-validate and groff say nothing when all is well; appstreamcli
# prints one line of success, and W:/E:/I:/P: lines for what it finds.
if printf '%s\n' "$out" | grep -Eq '^ *(W|E|I|P):|warning|error'; then
    exit 1
fi
exit 0
