// The recording fake of the driver library, linked in place of the real one
// by the dialog's tests. It records every call as text with the driver-lock
// hold it was made in, answers with scripted results, handles and remaining
// counts, and otherwise succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct Call {
    std::string text; // "Init(1)", "AddCyclicTxMsg(1,0,0x7FF,0,8,12 34 56 78 90 AB CD EF,10000,1)"
    uint64_t hold;    // the driver lock's hold serial during the call, 0 when not held
};

// Forgets every call and every script.
void reset();

// The next call of function ("Init", "AddCyclicTxMsg", ...) returns result;
// queued per function, and calls beyond the queue return 0.
void scriptResult(const std::string &function, int32_t result);
// The next successful Add writes handle; beyond the queue Add writes the
// lowest handle from 1 up that no added and not deleted message holds.
void scriptHandle(uint8_t handle);
// The next successful CheckCyclicTxRestMsg writes rest; beyond the queue it
// writes the last value it wrote (0 before the first).
void scriptRest(uint32_t rest);

// How the fake learns whether the caller holds the driver lock.
void setHoldProbe(uint64_t (*probe)());

std::vector<Call> calls();
std::vector<std::string> callTexts();
void clearCalls();

} // namespace fake
