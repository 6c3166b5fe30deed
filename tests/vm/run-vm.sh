#!/bin/sh
# Runs the SocketCAN VM test: packs PROGRAM and the libraries it needs (also
# libnl, which the driver library loads), candump and cansend, iproute2's ip
# and tc, the modules of modules.list and init.sh into an initramfs, boots
# Debian's kernel from CACHE under qemu, with an emulated SJA1000 controller
# (kvaser_pci) on a bus of its own, and passes when the guest prints
# "RESULT: PASS". The guest's "FIGURE ..." lines are also left in
# OUTDIR/figures.txt.
# Usage: run-vm.sh CACHE PROGRAM OUTDIR
# Exit: 0 pass, 1 fail, 77 skipped (no kernel cache or tools: see prepare.sh).
set -u
CACHE=$1
PROGRAM=$2
OUT=$3
HERE=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIP: $1 - run tests/vm/prepare.sh $CACHE first"
    exit 77
}
[ -f "$CACHE/ready" ] && [ -f "$CACHE/vmlinux" ] || skip "no kernel in $CACHE"
MODULES=$(grep -v '^#' "$HERE/modules.list")
for rel in $MODULES; do
    [ -f "$CACHE/modules/$(basename "$rel").ko" ] || skip "module $(basename "$rel") is not in $CACHE"
done
for tool in qemu-system-x86_64 cpio candump cansend busybox tc; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
IPROUTE_IP=/usr/sbin/ip
[ -x "$IPROUTE_IP" ] || IPROUTE_IP=/sbin/ip
[ -x "$IPROUTE_IP" ] || skip "iproute2's ip is not installed"

set -e
ROOT=$OUT/root
rm -rf "$ROOT"
mkdir -p "$ROOT"/bin "$ROOT"/usr/bin "$ROOT"/usr/sbin "$ROOT"/lib/modules "$ROOT"/proc "$ROOT"/sys "$ROOT"/dev \
    "$ROOT"/tmp

# busybox and its applets (sh, mount, insmod, ip, poweroff ...)
BUSYBOX=$(command -v busybox)
cp "$BUSYBOX" "$ROOT/bin/busybox"
for applet in $("$ROOT/bin/busybox" --list); do
    [ -e "$ROOT/bin/$applet" ] || ln -s busybox "$ROOT/bin/$applet"
done
# The modules, and their names in load order for init.sh.
for rel in $MODULES; do
    name=$(basename "$rel")
    cp "$CACHE/modules/$name.ko" "$ROOT/lib/modules/"
    echo "$name"
done > "$ROOT/lib/modules/order"

# candump, ip and tc are dynamic: take the libraries ldd names along.
copy_with_libs() {
    cp "$1" "$ROOT$2"
    ldd "$1" | awk '/=>/ { print $3 } /^[[:space:]]*\// { print $1 }' | while read -r lib; do
        [ -f "$lib" ] || continue
        mkdir -p "$ROOT$(dirname "$lib")"
        cp -L "$lib" "$ROOT$lib"
    done
}
copy_with_libs "$(command -v candump)" /usr/bin/candump
copy_with_libs "$(command -v cansend)" /usr/bin/cansend
# busybox's ip knows no CAN bit rate; iproute2's does, beside busybox's.
copy_with_libs "$IPROUTE_IP" /usr/sbin/ip
copy_with_libs "$(command -v tc)" /usr/sbin/tc
[ -e "$ROOT/lib64/ld-linux-x86-64.so.2" ] || { mkdir -p "$ROOT/lib64"; cp -L /lib64/ld-linux-x86-64.so.2 "$ROOT/lib64/"; }

copy_with_libs "$PROGRAM" /bin/socketcan_vm_test
# The driver library loads libnl when a SocketCAN slot first needs it, so
# ldd does not name it: take it along by the names the library opens, from
# where the host's loader finds them.
for soname in libnl-route-3.so.200 libnl-3.so.200; do
    lib=$(/sbin/ldconfig -p | awk -v name="$soname" '$1 == name && /x86-64/ { print $NF; exit }')
    [ -n "$lib" ] || { echo "FAIL: $soname is not installed (libnl-route-3-200)"; exit 1; }
    mkdir -p "$ROOT$(dirname "$lib")"
    copy_with_libs "$lib" "$lib"
done
install -m 0755 "$HERE/init.sh" "$ROOT/init"
(cd "$ROOT" && find . -print0 | cpio --null -o -H newc --quiet | gzip -1) > "$OUT/initramfs.cpio.gz"
set +e

# Software emulation only: /dev/kvm may exist where guests cannot run.
LOG=$OUT/console.log
start=$(date +%s.%N)
timeout -k 5 "${CORVANE_VM_TIMEOUT:-420}" qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu max -m 256M -smp 2 \
    -kernel "$CACHE/vmlinux" -initrd "$OUT/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1" \
    -object can-bus,id=canbus0 -device kvaser_pci,canbus=canbus0 \
    -nographic -no-reboot -nic none -serial stdio -monitor none \
    </dev/null >"$LOG" 2>&1
rc=$?
end=$(date +%s.%N)
tr -d '\r' < "$LOG"
# The measured figures on their own, for a reader or a tool to put side by side.
tr -d '\r' < "$LOG" | grep '^FIGURE ' > "$OUT/figures.txt"
echo "qemu exit $rc, $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s (kernel $(head -n 1 "$CACHE/ready"))"
[ $rc = 124 ] && echo "the VM did not finish in time"
grep -q '^RESULT: PASS' "$LOG"
