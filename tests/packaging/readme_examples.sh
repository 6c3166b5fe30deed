#!/bin/sh
# readme_examples.sh README DIR: the README's C and Python examples of using
# libz4736 are, line for line, the ones the tests build and run from DIR.
readme=$1 dir=$2
status=0
for pair in c:z4736_send.c python:z4736_remaining.py; do
    lang=${pair%%:*} file=${pair#*:}
    # The first block of that language in the section on using libz4736.
    awk -v lang="$lang" '
        /^## Using libz4736 from your own program/ { section = 1; next }
        section && /^## / { exit }
        section && !done && $0 == "```" lang { inside = 1; next }
        inside && /^```$/ { inside = 0; done = 1; next }
        inside { print }' "$readme" >"readme-$file"
    if ! diff -u "$dir/$file" "readme-$file"; then
        echo "the README's $lang example differs from $file (above)"
        status=1
    fi
    rm -f "readme-$file"
done
exit $status
