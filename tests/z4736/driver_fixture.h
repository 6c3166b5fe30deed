// What the driver tests share besides driver_calls.h: waiting with a
// deadline, and a fixture that gives each test its own trace file.
#pragma once

#include "driver_calls.h"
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

// Polls pred every 200 us until it holds (true) or the timeout passes.
bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout = 10s);

// Wall-clock microseconds, the trace's time base.
int64_t wallMicros();

// A parameterised case's name from the sentence of its row: letters and
// digits kept, everything else '_'.
std::string caseName(const char *sentence);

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
