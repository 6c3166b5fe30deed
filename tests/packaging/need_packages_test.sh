#!/bin/bash
# need_packages_test.sh SCRIPTS_DIR: scripts/need-packages.sh as a user who is
# not root and has no sudo: one line that names the missing packages and how
# to install them, on stderr, and the script stops (exit 1) before anything
# else runs. Packages that are installed are not named.
set -u
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A PATH with the few tools the function uses, and no sudo.
mkdir "$work/bin"
for tool in bash dpkg-query grep id basename env; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
# The user may not read the clone (under /root, say): the script runs from a copy.
cp "$scripts/need-packages.sh" "$work/"
cat >"$work/run" <<SCRIPT
. "$work/need-packages.sh"
need_packages bash corvane-no-such-package-a corvane-no-such-package-b
echo "went on"
SCRIPT
chmod 0755 "$work" "$work/run" "$work/need-packages.sh"
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_user[@]}" env -i PATH="$work/bin" bash "$work/run" >"$work/out" 2>"$work/err"
status=$?
expected="scripts/run: missing Debian packages; as root, run: apt-get install corvane-no-such-package-a corvane-no-such-package-b"
failed=0
[ "$status" -eq 1 ] || { echo "exit $status, not 1"; failed=1; }
[ "$(cat "$work/err")" = "$expected" ] || { echo "stderr: '$(cat "$work/err")'"; echo "wanted: '$expected'"; failed=1; }
[ ! -s "$work/out" ] || { echo "stdout: '$(cat "$work/out")' (it must stop first)"; failed=1; }
[ $failed -eq 0 ] && echo "one line, and it stops"
exit $failed
