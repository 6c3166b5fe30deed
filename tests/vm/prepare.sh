#!/bin/sh
# Prepares what the SocketCAN VM test needs, quickly when it is already there:
#  - the host tools: qemu, busybox, can-utils (candump), iproute2 (ip and
#    tc for the guest), cpio, xz;
#  - Debian's kernel with the modules of modules.list (CAN core, raw and
#    broadcast-manager sockets, vcan, the SJA1000 driver that qemu's
#    kvaser_pci device needs, the tbf queueing discipline), unpacked from the
#    kernel package into CACHE_DIR.
# Usage: tests/vm/prepare.sh [CACHE_DIR]      (default: build/vm-cache)
# CACHE_DIR must be the folder the build knows as CORVANE_VM_CACHE.
# Leaves CACHE_DIR/ready (the kernel version, then the modules it holds) as
# the sign of a complete cache; a cache that lacks a module of modules.list
# is filled anew.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${1:-$HERE/../../build/vm-cache}
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)

SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
APT="$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600"

updated=no
apt_update() {
    [ "$updated" = yes ] && return 0
    $APT update -qq
    updated=yes
}

# Name only packages the machine lacks: naming an installed one may upgrade
# it (and with it libc6). Without recommends qemu stays small.
missing=
for pkg in qemu-system-x86 busybox-static can-utils iproute2 cpio xz-utils; do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $pkg"
    fi
done
if [ -n "$missing" ]; then
    echo "prepare: installing$missing"
    apt_update
    # shellcheck disable=SC2086
    $APT install -y -qq --no-install-recommends $missing
fi

MODULES=$(grep -v '^#' "$HERE/modules.list")
cache_complete() {
    [ -f "$CACHE/ready" ] && [ -f "$CACHE/vmlinux" ] || return 1
    for rel in $MODULES; do
        [ -f "$CACHE/modules/$(basename "$rel").ko" ] || return 1
    done
}
if cache_complete; then
    echo "prepare: kernel $(head -n 1 "$CACHE/ready") ready in $CACHE"
    exit 0
fi

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}
KPKG=$(kernel_package)
if [ -z "$KPKG" ]; then
    apt_update
    KPKG=$(kernel_package)
fi
[ -n "$KPKG" ] || { echo "prepare: no kernel package found for linux-image-amd64" >&2; exit 1; }

# Work in a fresh folder and move the result into place at the end, so that
# an interrupted run leaves no half cache behind.
WORK=$(mktemp -d "$CACHE/.work.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# apt downloads as its own unprivileged user, who must be able to write there.
chmod 0755 "$WORK"
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$WORK"; fi
(cd "$WORK" && apt-get -qq download "$KPKG")
mkdir "$WORK/root"
# Only the kernel and the listed modules: the whole package unpacks to 400 MB.
set -- './boot/vmlinuz-*'
for rel in $MODULES; do
    set -- "$@" "./lib/modules/*/kernel/$rel.ko*"
done
dpkg-deb --fsys-tarfile "$WORK"/"$KPKG"_*.deb | tar -x -C "$WORK/root" --wildcards "$@"
KVER=$(ls "$WORK/root/lib/modules")

NEW=$WORK/cache
mkdir -p "$NEW/modules"
MD=$WORK/root/lib/modules/$KVER/kernel
for rel in $MODULES; do
    name=$(basename "$rel").ko
    if   [ -f "$MD/$rel.ko" ];     then cp "$MD/$rel.ko" "$NEW/modules/$name"
    elif [ -f "$MD/$rel.ko.xz" ];  then xz -dc "$MD/$rel.ko.xz" > "$NEW/modules/$name"
    elif [ -f "$MD/$rel.ko.zst" ]; then zstd -qdc "$MD/$rel.ko.zst" > "$NEW/modules/$name"
    else echo "prepare: module $rel missing from $KPKG" >&2; exit 1
    fi
done
cp "$WORK/root/boot/vmlinuz-$KVER" "$NEW/vmlinuz"
# qemu boots the uncompressed ELF kernel directly; unpacking the compressed
# one inside the emulated guest would cost several seconds per boot.
"$HERE/extract-vmlinux.sh" "$NEW/vmlinuz" "$NEW/vmlinux"
{
    echo "$KVER"
    for rel in $MODULES; do basename "$rel"; done
} > "$NEW/ready.tmp"

rm -rf "$CACHE/modules" "$CACHE/vmlinuz" "$CACHE/vmlinux"
mv "$NEW/modules" "$NEW/vmlinuz" "$NEW/vmlinux" "$CACHE/"
mv "$NEW/ready.tmp" "$CACHE/ready"
echo "prepare: kernel $KVER ready in $CACHE"
