// Reading a trace file back: each line parsed into its fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace z4736test {

struct TraceLine {
    int64_t micros = 0; // wall-clock time of the send, microseconds since 1970
    int slot = 0;
    uint32_t id = 0;
    bool extended = false; // 8 identifier digits
    bool rtr = false;
    int length = 0;
    std::array<uint8_t, 8> data{};
};

// Every line of path; a line that does not parse makes `ok` false.
struct TraceContents {
    bool ok = true;
    std::string badLine;
    std::vector<TraceLine> lines;
};
TraceContents readTrace(const std::string &path);

// How many lines of a slot carry this identifier.
size_t countFrames(const TraceContents &trace, int slot, uint32_t id);

} // namespace z4736test
