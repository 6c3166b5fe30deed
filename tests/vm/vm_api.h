// The VM test's slots, and the shorthands it shares with the library's tests.
#pragma once

#include "driver_calls.h"
#include "z4736.h"

#include <cstdint>

namespace vmtest {

// The slots of the VM test (the settings main() gives the library).
constexpr uint8_t kVcan0 = 1;      // Z4736_SLOT1=vcan0, watched by candump
constexpr uint8_t kSimulated = 2;  // no setting: a simulated module
constexpr uint8_t kVcan1 = 3;      // Z4736_SLOT3=vcan1, created down
constexpr uint8_t kLoopback = 4;   // Z4736_SLOT4=lo
constexpr uint8_t kGridSlot = 5;   // Z4736_SLOT5=vcan2
constexpr uint8_t kSlowSlot = 6;   // Z4736_SLOT6=vcan3
constexpr uint8_t kController = 7; // Z4736_SLOT7=can0, qemu's SJA1000 (kvaser_pci)

// The interfaces of the timing figures, the library's slots and the
// broadcast manager's reference side by side, each watched by a candump of
// its own: vcan2 as it is, vcan3 slowed down by tbf to kSlowFramesPerSecond
// (for good, from the library's slow figures on).
constexpr const char *kGridIface = "vcan2";
constexpr const char *kSlowIface = "vcan3";
constexpr int kSlowFramesPerSecond = 250;
// The figures' message: 1 ms for kGridRunMs (at least 10 s of frames), and
// count kSlowCount on the slow interface. The library's grid runs for
// kDriftRunMs: a host whose load changes moves the wake-ups' latency by
// some 10 us now and then, which over 10 s looks like a drift of 1 ppm and
// more, over 30 s a third of that; a drift of the grid itself grows with
// the run.
constexpr int64_t kPeriodUs = 1000;
constexpr double kGridRunMs = 10200;
constexpr double kDriftRunMs = 30200;
constexpr uint32_t kSlowCount = 1000;

using z4736test::addMessage;
using z4736test::Msg;
using z4736test::openSlot;
using z4736test::restOf;

} // namespace vmtest
