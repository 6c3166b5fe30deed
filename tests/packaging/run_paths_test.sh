#!/bin/bash
# run_paths_test.sh LIST [FILE...]: no program or library in LIST (one path a
# line, every one the build makes) or given after it has an empty or a
# relative element in its run path (RUNPATH or RPATH): the loader would look
# for libraries in the working directory of whoever starts it. Elements are
# absolute or start with $ORIGIN.
set -u
list=$1
shift
failed=0 checked=0
while read -r file; do
    [ -n "$file" ] || continue
    if [ ! -e "$file" ]; then
        echo "not built: $file"
        continue
    fi
    checked=$((checked + 1))
    paths=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\1 \2/p')
    while read -r kind value; do
        [ -n "$kind" ] || continue
        # Each element on a line of its own: "a:" is a and an empty one.
        while IFS= read -r element; do
            case $element in
            /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
            *)
                echo "FAIL $file: $kind [$value] has the element '$element'"
                failed=$((failed + 1))
                ;;
            esac
        done < <(printf '%s\n' "$value" | tr : '\n')
    done <<<"$paths"
done < <(cat "$list"; printf '%s\n' "$@")
echo "$checked files checked, $failed bad elements"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
