#!/usr/bin/env python3
"""Sends a message five times on slot 1 and prints its remaining count as it
falls. The library is libz4736.so.1, or the path given as the argument."""
import ctypes
import sys
import time

from ctypes import POINTER, c_char_p, c_int32, c_uint8, c_uint32

lib = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libz4736.so.1")
# The functions of z4736.h that this uses: (name, result, arguments).
for name, result, args in [
    ("Z4736_Init", c_int32, [c_uint8]),
    ("Z4736_HardwareReset", c_int32, [c_uint8]),
    ("Z4736_ConfigWithoutStruct", c_int32, [c_uint8, c_uint32, c_uint32, c_uint8, c_uint32, c_uint32]),
    ("Z4736_AddCyclicTxMsg", c_int32, [c_uint8, c_uint8, c_uint32, c_uint8, c_uint8, POINTER(c_uint8),
                                       c_uint32, c_uint32, POINTER(c_uint8)]),
    ("Z4736_EnableCyclicTxMsg", c_int32, [c_uint8, c_uint8]),
    ("Z4736_CheckCyclicTxRestMsg", c_int32, [c_uint8, c_uint8, POINTER(c_uint32)]),
    ("Z4736_RestoreZ4736", c_int32, [c_uint8]),
    ("z4736_strerror", c_char_p, [c_int32]),
]:
    getattr(lib, name).restype = result
    getattr(lib, name).argtypes = args


def check(rc):
    if rc != 0:
        sys.exit(f"z4736: {lib.z4736_strerror(rc).decode()} (code {rc})")


slot = 1
data = (c_uint8 * 8)(0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88)
handle = c_uint8()
rest = c_uint32()

check(lib.Z4736_Init(slot))
check(lib.Z4736_HardwareReset(slot))
check(lib.Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFF, 8, 0, 0))  # 1000K
# 11-bit identifier 0x321, 8 bytes, every 100 ms (1000 units of 0.1 ms), 5 times.
check(lib.Z4736_AddCyclicTxMsg(slot, 0, 0x321, 0, 8, data, 1000, 5, ctypes.byref(handle)))
check(lib.Z4736_EnableCyclicTxMsg(slot, handle))
shown = None
while shown != 0:
    check(lib.Z4736_CheckCyclicTxRestMsg(slot, handle, ctypes.byref(rest)))
    if rest.value != shown:
        shown = rest.value
        print("remaining", shown, flush=True)
    time.sleep(0.01)
check(lib.Z4736_RestoreZ4736(slot))
