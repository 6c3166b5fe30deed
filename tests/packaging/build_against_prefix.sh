#!/bin/sh
# build_against_prefix.sh pkg-config|cmake SOURCE_DIR PREFIX WORK_DIR: builds
# the example z4736_send.c against the libz4736 installed in PREFIX, as
# someone else's program would, and runs it on a simulated slot: its trace
# must hold the three frames it sends.
set -eu
how=$1 src=$2 prefix=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
libdir=$(cd "$prefix" && dirname "$(find . -name libz4736.so.1 | head -n 1)")
case $how in
pkg-config)
    # The prefix's own pkgconfig folder and no other, as on a machine that has
    # the library's packages and not those of what it links (libnl).
    unset PKG_CONFIG_PATH
    export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
    # Warnings as errors, in strict C99: the header is a clean C header.
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/z4736_send" "$src/z4736_send.c" \
        $(pkg-config --cflags --libs z4736)
    export LD_LIBRARY_PATH="$(pkg-config --variable=libdir z4736)"
    ;;
cmake)
    cmake -S "$src/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_FLAGS="-std=c99 -Wall -Wextra -Wpedantic -Werror" >/dev/null
    cmake --build "$work/build" >/dev/null
    cp "$work/build/z4736_send" "$work/z4736_send"
    ;;
*)
    echo "usage: $0 pkg-config|cmake SOURCE_DIR PREFIX WORK_DIR" >&2
    exit 2
    ;;
esac
# Which library the program loads: the installed one.
loaded=$(ldd "$work/z4736_send" | awk '$1 == "libz4736.so.1" { print $3 }')
case $loaded in
"$prefix"/*) ;;
*) echo "z4736_send loads '$loaded', not the library in $prefix"; exit 1 ;;
esac
Z4736_TRACE="$work/trace.log" "$work/z4736_send"
lines=$(grep -c '^([0-9]*\.[0-9]\{6\}) slot1 123#1122334455667788$' "$work/trace.log" || true)
total=$(wc -l <"$work/trace.log")
if [ "$lines" -ne 3 ] || [ "$total" -ne 3 ]; then
    echo "expected 3 trace lines of 123#1122334455667788 on slot1, got:"
    cat "$work/trace.log"
    exit 1
fi
echo "3 trace lines, as sent"
