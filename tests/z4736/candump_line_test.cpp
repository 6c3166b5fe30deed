// The trace's line format, frame by frame.
#include "trace/candump_line.h"
#include "trace_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using z4736::TraceRecord;
using z4736test::traceRecord;

// The length that record2candump returns bounds the string, so the buffer needs no terminator and
// its uninitialised tail is never read.
std::string line(const TraceRecord &r)
{
    char buf[z4736::kMaxCandumpLine];
    return std::string(buf, z4736::record2candump(r, buf));
}

// Rows pair a record with its exact line, newline included. Nanoseconds are cut to microseconds,
// not rounded: 999999999 ns past the second prints .999999 and does not carry into the next
// second.
TEST(CandumpLine, EachKindOfFrame)
{
    // One payload serves many rows, and the length decides how much of it prints: length 2 gives
    // 1234. A remote request prints none of it, only R and a non-zero length.
    const std::array<uint8_t, 8> bytes{0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};
    // The time limits are covered too: -1 prints as 0.000000, and INT64_MAX gives ten digits of
    // seconds.
    const struct {
        TraceRecord in;
        const char *out;
    } cases[] = {
        {traceRecord(1703250000123456789, 1, 0, 0x7FF, 0, 8, bytes),
         "(1703250000.123456) slot1 7FF#1234567890ABCDEF\n"},
        {traceRecord(1703250000000001000, 7, 0, 0x001, 0, 2, bytes), "(1703250000.000001) slot7 001#1234\n"},
        {traceRecord(1703250000999999999, 3, 1, 0x1FFFFFFF, 0, 1, bytes),
         "(1703250000.999999) slot3 1FFFFFFF#12\n"},
        {traceRecord(1703250000000000000, 2, 1, 0x7B, 0, 0), "(1703250000.000000) slot2 0000007B#\n"},
        {traceRecord(1703250000000000000, 1, 0, 0x123, 0, 0), "(1703250000.000000) slot1 123#\n"},
        {traceRecord(1703250000000000000, 1, 0, 0x123, 1, 3, bytes), "(1703250000.000000) slot1 123#R3\n"},
        {traceRecord(1703250000000000000, 1, 0, 0x123, 1, 0), "(1703250000.000000) slot1 123#R\n"},
        {traceRecord(1703250000000000000, 1, 1, 0x123, 1, 8), "(1703250000.000000) slot1 00000123#R8\n"},
        {traceRecord(5, 1, 0, 0, 0, 0), "(0.000000) slot1 000#\n"},
        {traceRecord(-1, 1, 0, 0, 0, 0), "(0.000000) slot1 000#\n"},
        {traceRecord(INT64_MAX, 1, 1, 0x1FFFFFFF, 0, 8, bytes),
         "(9223372036.854775) slot1 1FFFFFFF#1234567890ABCDEF\n"},
        // A controller's error frame, as candump -L writes it: its classes
        // with CAN_ERR_FLAG, and all 8 bytes.
        {traceRecord(1703250000000000000, 2, z4736::kErrorFrame, 0x004, 0, 8, {0, 0x04}),
         "(1703250000.000000) slot2 20000004#0004000000000000\n"},
        {traceRecord(1703250000000000000, 2, z4736::kErrorFrame, 0x040, 0, 8),
         "(1703250000.000000) slot2 20000040#0000000000000000\n"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const auto &c : cases)
        EXPECT_EQ(line(c.in), c.out);
}

} // namespace
