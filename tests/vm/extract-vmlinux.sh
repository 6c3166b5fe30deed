#!/bin/sh
# Extracts the ELF kernel from an x86 bzImage (xz, gzip or zstd payload).
# Usage: extract-vmlinux.sh BZIMAGE OUT_ELF       exit 0 when OUT_ELF is an ELF file
set -eu
IMG=$1
OUT=$2

# try FORMAT MAGIC DECOMPRESSOR...: every place the magic occurs is a
# candidate; the first one that unpacks to an ELF file is the kernel.
try() {
    magic=$1
    shift
    for off in $(LC_ALL=C grep -aobP "$magic" "$IMG" | cut -d: -f1); do
        tail -c "+$((off + 1))" "$IMG" | "$@" > "$OUT.tmp" 2>/dev/null || true
        if [ "$(head -c 4 "$OUT.tmp" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
            mv "$OUT.tmp" "$OUT"
            return 0
        fi
    done
    return 1
}

try '\xFD7zXZ\x00' xz -dc --single-stream ||
    try '\x1F\x8B\x08' gzip -dc ||
    try '\x28\xB5\x2F\xFD' zstd -qdc || {
    rm -f "$OUT.tmp"
    echo "extract-vmlinux: no ELF payload in $IMG" >&2
    exit 1
}
