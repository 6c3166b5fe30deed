// The same run written both ways, as a candump log and as pcapng, read by
// Wireshark's own tools (Debian's tshark package): tshark reads both
// without a word on standard error and gives the same frames at the same
// times, to the microsecond in the log and to the nanosecond in pcapng, each
// pcapng frame on its slot; capinfos counts every frame in both.
#include "trace/trace_writer.h"
#include "trace_lines.h"
#include "trace_readers.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace z4736test {
namespace {

using z4736::TraceRecord;

// What tshark prints of a frame, one field after the other.
constexpr const char *kFrameFields = "-e frame.time_epoch -e can.id -e can.flags.xtd -e can.flags.rtr "
                                     "-e can.flags.err -e can.len -e data";

// tshark's frame.time_epoch of a stamp: seconds and nine digits.
std::string epoch(int64_t ns)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%09" PRId64, ns / 1'000'000'000, ns % 1'000'000'000);
    return buf;
}

// A run as the transmit thread hands it on: frames of every kind on every
// slot, in the order of their stamps, each stamp with its nanoseconds.
std::vector<TraceRecord> aRun()
{
    const struct {
        uint8_t idMode;
        uint32_t id;
        uint8_t rtr;
        uint8_t length;
    } kinds[] = {
        {0, 0x7FF, 0, 8},
        {1, 0x1ABCDEF0, 0, 2},
        {0, 0x000, 0, 0},
        {0, 0x123, 1, 3},
        {1, 0x1FFFFFFF, 1, 0},
        {0, 0x001, 0, 1},
        {z4736::kErrorFrame, 0x004, 0, 8},
    };
    std::vector<TraceRecord> run;
    int64_t ns = 1703250000000000000;
    for (int k = 0; k < 700; ++k) {
        const auto &kind = kinds[static_cast<size_t>(k) % std::size(kinds)];
        TraceRecord r;
        ns += 114'000 + 37 * (k % 11); // a frame at 1000K, and some nanoseconds
        r.realtimeNs = ns;
        r.slot = static_cast<uint8_t>(1 + (k * 3) % 7);
        r.idMode = kind.idMode;
        r.id = kind.id;
        r.rtr = kind.rtr;
        r.length = kind.length;
        for (size_t i = 0; i < 8; ++i)
            r.data[i] = kind.rtr ? 0 : static_cast<uint8_t>(static_cast<size_t>(k) + i);
        run.push_back(r);
    }
    return run;
}

// Writes the run through the trace's writer to path, as the library does.
void writeRun(const std::vector<TraceRecord> &run, const std::string &path)
{
    std::remove(path.c_str());
    auto writer = std::make_unique<z4736::TraceWriter>(); // its ring is 400 KiB
    ASSERT_EQ(writer->open(path.c_str()), Z4736_OK);
    for (const TraceRecord &r : run) {
        if (!writer->hasRoom()) {
            ASSERT_TRUE(writer->flush(z4736::traceWaitDeadlineNs()));
        }
        writer->push(r);
    }
    ASSERT_TRUE(writer->flush(z4736::traceWaitDeadlineNs()));
    writer->close(z4736::traceWaitDeadlineNs());
}

TEST(TraceBothWays, TheSameRunGivesTheSameFramesAtTheSameTimes)
{
    ASSERT_TRUE(haveWiresharkTools()) << kInstallTshark;
    const std::string base = ::testing::TempDir() + "z4736-both-" + std::to_string(getpid());
    const std::string log = base + ".log", pcapng = base + ".pcapng";
    const std::vector<TraceRecord> run = aRun();
    writeRun(run, log);
    writeRun(run, pcapng);

    const TsharkRead fromLog = tsharkFields(log, kFrameFields);
    const TsharkRead fromPcapng =
        tsharkFields(pcapng, std::string("-e frame.interface_name ") + kFrameFields);
    ASSERT_EQ(fromLog.status, 0) << fromLog.warnings;
    ASSERT_EQ(fromPcapng.status, 0) << fromPcapng.warnings;
    EXPECT_EQ(fromLog.warnings, "");
    EXPECT_EQ(fromPcapng.warnings, "");
    ASSERT_EQ(fromLog.rows.size(), run.size());
    ASSERT_EQ(fromPcapng.rows.size(), run.size());
    EXPECT_EQ(capinfosCount(log), static_cast<long long>(run.size()));
    EXPECT_EQ(capinfosCount(pcapng), static_cast<long long>(run.size()));
    const TraceContents lines = readTrace(log);
    ASSERT_TRUE(lines.ok) << lines.badLine;
    ASSERT_EQ(lines.lines.size(), run.size());

    for (size_t i = 0; i < run.size(); ++i) {
        const std::vector<std::string> &a = fromLog.rows[i];
        const std::vector<std::string> &b = fromPcapng.rows[i];
        ASSERT_EQ(a.size(), 7u) << fromLog.text;
        ASSERT_EQ(b.size(), 8u) << fromPcapng.text;
        const int64_t ns = run[i].realtimeNs;
        EXPECT_EQ(b[0], "slot" + std::to_string(run[i].slot)) << "frame " << i + 1;
        EXPECT_EQ(lines.lines[i].slot, run[i].slot) << "frame " << i + 1;
        EXPECT_EQ(b[1], epoch(ns)) << "frame " << i + 1 << ": pcapng keeps the nanoseconds";
        EXPECT_EQ(a[0], epoch(ns - ns % 1000)) << "frame " << i + 1 << ": the log has microseconds";
        EXPECT_EQ(std::vector<std::string>(b.begin() + 2, b.end()),
                  std::vector<std::string>(a.begin() + 1, a.end()))
            << "frame " << i + 1;
    }
    std::remove(log.c_str());
    std::remove(pcapng.c_str());
}

} // namespace
} // namespace z4736test
