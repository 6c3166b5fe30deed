#!/bin/sh
# /init of the VM test's initramfs (busybox sh); its output is the serial
# console, which run-vm.sh reads for the result.
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp

ok=yes
# In the order run-vm.sh wrote (insmod resolves nothing). vcan echoes a
# frame when it is sent, as a CAN controller does, not when the CAN core
# takes it: a frame a queueing discipline drops never shows on the bus.
for m in $(cat /lib/modules/order); do
    args=
    [ "$m" = vcan ] && args=echo=1
    # shellcheck disable=SC2086
    insmod /lib/modules/$m.ko $args || { echo "INIT insmod $m failed"; ok=no; }
done
# vcan0 up for the tests' frames, vcan1 left down for the error codes,
# vcan2 and vcan3 up for the broadcast manager's reference figures (vcan3
# is slowed down by the test itself), vcan4 to vcan10 up for the seven
# overloaded slots, vcan11 to vcan13 up for the faults.
for i in 0 1 2 3 4 5 6 7 8 9 10 11 12 13; do
    ip link add dev vcan$i type vcan || ok=no
done
for i in 0 2 3 4 5 6 7 8 9 10 11 12 13; do
    ip link set vcan$i up || ok=no
done
# can0 is qemu's SJA1000 (kvaser_pci): up at 500 kbit/s.
/usr/sbin/ip link set can0 type can bitrate 500000 || { echo "INIT can0: no bit rate"; ok=no; }
ip link set can0 up || { echo "INIT can0 does not come up"; ok=no; }

if [ $ok = yes ]; then
    /bin/socketcan_vm_test /usr/bin/candump /tmp
    echo "INIT test exit code $?"
else
    echo "RESULT: FAIL (the guest could not set up its CAN interfaces)"
fi
echo "INIT done at $(cut -d' ' -f1 /proc/uptime) s uptime"
poweroff -f
