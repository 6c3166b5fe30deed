// What the driver tests share: opening a slot, adding a message, waiting
// with a deadline, and a fixture that gives each test its own trace file.
#pragma once

#include "trace_lines.h"
#include "z4736.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace z4736test {

using namespace std::chrono_literals;

// Init, HardwareReset and ConfigWithoutStruct as the program calls them;
// the first non-zero code.
int32_t openSlot(uint8_t slot, uint8_t baudCode = 6);
void restoreAllSlots();

struct Msg {
    uint8_t idMode = 0;
    uint32_t id = 0x100;
    uint8_t rtr = 0;
    uint8_t length = 8;
    std::array<uint8_t, 8> data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint32_t period = 10; // 0.1 ms
    uint32_t count = 0;
};
int32_t addMessage(uint8_t slot, const Msg &msg, uint8_t &handle);

// The remaining count, or UINT32_MAX when the query fails.
uint32_t restOf(uint8_t slot, uint8_t handle);

// Polls pred every 200 us until it holds (true) or the timeout passes.
bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout = 10s);

// Wall-clock microseconds, the trace's time base.
int64_t wallMicros();

// Each test traces to a file of its own. The setting is read when a module
// opens while none is open, so every slot is restored at the end.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TraceContents trace() const { return readTrace(tracePath_); }

    std::string tracePath_;
};

} // namespace z4736test
