#!/bin/sh
# /init of the VM test's initramfs (busybox sh); its output is the serial
# console, which run-vm.sh reads for the result.
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp

ok=yes
# can-dev before vcan, can before the protocols: insmod resolves nothing.
for m in can can-raw can-bcm can-dev vcan; do
    insmod /lib/modules/$m.ko || { echo "INIT insmod $m failed"; ok=no; }
done
# vcan0 up for the tests' frames, vcan1 left down for the error codes.
ip link add dev vcan0 type vcan || ok=no
ip link set vcan0 up || ok=no
ip link add dev vcan1 type vcan || ok=no

if [ $ok = yes ]; then
    /bin/socketcan_vm_test /usr/bin/candump /tmp
    echo "INIT test exit code $?"
else
    echo "RESULT: FAIL (the guest could not set up vcan)"
fi
echo "INIT done at $(cut -d' ' -f1 /proc/uptime) s uptime"
poweroff -f
