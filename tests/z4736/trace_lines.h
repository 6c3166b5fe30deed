// Reading a trace file back: each line parsed into its fields; a file whose
// name ends in ".pcapng" read as pcapng (trace_pcapng.h), each packet as a
// line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace z4736test {

struct TraceLine {
    int64_t micros = 0; // wall-clock time of the send, microseconds since 1970
    int64_t nanos = 0;  // the same in nanoseconds, as far as the file has them
    int slot = 0;
    uint32_t id = 0;
    bool extended = false; // 8 identifier digits
    bool rtr = false;
    int length = 0;
    std::array<uint8_t, 8> data{};
};

// Every line of path; a line that does not parse makes `ok` false, and so
// does, in pcapng, a broken block or a packet that is not a slot's frame as
// the library writes it (its interface "slot1" to "slot7", outbound).
struct TraceContents {
    bool ok = true;
    std::string badLine;
    std::vector<TraceLine> lines;
};
TraceContents readTrace(const std::string &path);

// How many lines of a slot carry this identifier.
size_t countFrames(const TraceContents &trace, int slot, uint32_t id);

// Bytes as two upper-case hex digits each, as the log writes data.
std::string hexBytes(const uint8_t *data, size_t length);

} // namespace z4736test
