// The trace read back by the tools that read it: a candump log by
// can-utils' log2asc and python-can's log reader, pcapng by Wireshark's
// tshark and capinfos. Each must see the frames the library was told to
// send, with their slots, identifiers, data and remote flags.
#include "driver_fixture.h"
#include "trace_readers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace z4736test {
namespace {

// A frame as "slot id x|s d|r length data", the same whoever read it.
using Canonical = std::string;

// Both the expected frames and the tools' output go through here, so spacing and case of the
// identifier cannot differ between them. A remote frame of slot 4, identifier 0x123 and length 3
// gives "4 123 s r 3 ", where the empty data leaves a trailing space on either side of the
// comparison.
Canonical canonical(int slot, uint32_t id, bool extended, bool rtr, int length, const std::string &data)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %X %s %s %d %s", slot, id, extended ? "x" : "s", rtr ? "r" : "d",
                  length, data.c_str());
    return buf;
}

struct Frame {
    uint8_t slot;
    Msg msg;
};

// The identifiers include both ends of the 11-bit range and the top of the 29-bit one; 0x00000001
// would also fit 11 bits, so only the extended flag tells its kind. Every count must stay above 0:
// a count of 0 sends until disabled yet always reports a rest of 0, so SetUp would not wait for
// it. Slots used here must also be in SetUp's open list.
const Frame kFrames[] = {
    {1,
     {.idMode = 0,
      .id = 0x7FF,
      .length = 8,
      .data = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF},
      .count = 2}},
    {1, {.idMode = 0, .id = 0x000, .length = 0, .count = 1}},
    {4, {.idMode = 1, .id = 0x1ABCDEF0, .length = 2, .data = {0x01, 0x02}, .count = 1}},
    {4, {.idMode = 0, .id = 0x123, .rtr = 1, .length = 3, .count = 1}},
    {7, {.idMode = 0, .id = 0x124, .rtr = 1, .length = 0, .count = 1}},
    {7, {.idMode = 1, .id = 0x00000001, .length = 1, .data = {0xFF}, .count = 3}},
    {7, {.idMode = 1, .id = 0x1FFFFFFF, .rtr = 1, .length = 8, .count = 1}},
};

// The whole transmission happens in SetUp, so a test body only parses a finished file. A failed
// ASSERT in SetUp keeps the body from running.
class TraceTools : public DriverTest {
protected:
    TraceTools() = default;
    explicit TraceTools(const char *extension) : extension_(extension) {}

    // Sends every frame of kFrames through the library to a trace whose
    // name ends in extension_ and closes the modules, so that the trace is
    // complete.
    void SetUp() override
    {
        DriverTest::SetUp();
        // Swaps everything from the last dot on, so the path must contain one: without it rfind
        // gives npos and replace throws.
        tracePath_.replace(tracePath_.rfind('.'), std::string::npos, extension_);
        // Must come before the first openSlot, because the library reads the setting when a module
        // opens while no other is open.
        setenv("Z4736_TRACE", tracePath_.c_str(), 1);
        before_ = wallMicros();
        for (const uint8_t slot : {uint8_t{1}, uint8_t{4}, uint8_t{7}})
            ASSERT_EQ(openSlot(slot), Z4736_OK);
        std::vector<std::pair<uint8_t, uint8_t>> sent;
        // All messages are enabled before any is waited for, so the three slots send at the same
        // time and their frames may interleave in the trace.
        for (const Frame &f : kFrames) {
            uint8_t h = 0;
            ASSERT_EQ(addMessage(f.slot, f.msg, h), Z4736_OK);
            ASSERT_EQ(Z4736_EnableCyclicTxMsg(f.slot, h), Z4736_OK);
            sent.emplace_back(f.slot, h);
        }
        for (auto [slot, h] : sent)
            ASSERT_TRUE(waitFor([&] { return restOf(slot, h) == 0; }));
        // A rest of 0 only says that the last frame has started, not that its line is written.
        // Closing the last module closes the trace, after which each line is in the file or
        // counted as lost.
        restoreAllSlots();
        after_ = wallMicros();
        // One entry per transmission, not per message: the counts add up to 10. Remote frames keep
        // their length but carry no data.
        for (const Frame &f : kFrames)
            for (uint32_t i = 0; i < f.msg.count; ++i)
                expected_.push_back(canonical(f.slot, f.msg.id, f.msg.idMode == 1, f.msg.rtr == 1,
                                              f.msg.length,
                                              f.msg.rtr ? "" : hexBytes(f.msg.data.data(), f.msg.length)));
        // Sorting removes the order between slots and keeps duplicates, so a frame that is missing
        // or read twice still shows.
        std::sort(expected_.begin(), expected_.end());
    }

    std::string extension_ = ".log";
    int64_t before_ = 0, after_ = 0;
    std::vector<Canonical> expected_;
};

class TraceToolsPcapng : public TraceTools {
protected:
    TraceToolsPcapng() : TraceTools(".pcapng") {}
};

TEST_F(TraceTools, Log2ascReadsEveryFrame)
{
    ASSERT_TRUE(onPath("log2asc")) << "log2asc not found: install the Debian package can-utils";
    // The channel number is the position of the name in this list, so all seven are given, unused
    // ones too; with only the used slots named, slot4 would become channel 2.
    const Output out =
        runCommand("log2asc -I '" + tracePath_ + "' slot1 slot2 slot3 slot4 slot5 slot6 slot7");
    ASSERT_EQ(out.status, 0) << out.text;

    // "   0.000000 1  7FF             Rx   d 8 12 34 56 78 90 AB CD EF"
    std::vector<Canonical> read;
    std::istringstream lines(out.text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string time, id, dir, kind;
        int channel = 0, length = 0;
        // Lines of another shape, such as the header, fail to parse and are passed over. A frame
        // skipped by mistake would still show as missing in the final comparison.
        if (!(in >> time >> channel >> id >> dir >> kind >> length) || dir != "Rx")
            continue;
        const bool extended = id.back() == 'x';
        if (extended)
            id.pop_back();
        std::string data, byte;
        while (in >> byte)
            data += byte;
        read.push_back(canonical(channel, static_cast<uint32_t>(std::stoul(id, nullptr, 16)), extended,
                                 kind == "r", length, data));
    }
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, expected_) << out.text;
}

TEST_F(TraceTools, PythonCanReadsEveryFrame)
{
    ASSERT_TRUE(havePythonCan()) << kPython << " has no python-can: install the Debian package python3-can";
    // The script sits in double quotes on the shell's command line, so it may hold only single
    // quotes. The slice [4:] turns "slot4" into "4".
    const std::string script =
        "import can, sys\n"
        "for m in can.LogReader(sys.argv[1]):\n"
        "    print(m.channel[4:], '%X' % m.arbitration_id, 'x' if m.is_extended_id else 's',\n"
        "          'r' if m.is_remote_frame else 'd', m.dlc, m.data.hex().upper(), int(m.timestamp * 1e6))\n";
    const Output out = runCommand(std::string(kPython) + " -c \"" + script + "\" '" + tracePath_ + "'");
    ASSERT_EQ(out.status, 0) << out.text;

    std::vector<Canonical> read;
    std::istringstream lines(out.text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        int slot = 0, length = 0;
        std::string id, ext, kind, rest;
        ASSERT_TRUE(in >> slot >> id >> ext >> kind >> length) << line;
        // Empty data prints as nothing and the extraction skips the doubled space, so the tail
        // holds one token, the time, or two, the data and the time.
        std::vector<std::string> tail;
        while (in >> rest)
            tail.push_back(rest);
        ASSERT_FALSE(tail.empty()) << line;
        const int64_t micros = std::stoll(tail.back());
        EXPECT_GE(micros, before_ - 1000) << "timestamp before the test: " << line;
        EXPECT_LE(micros, after_ + 1000) << "timestamp after the test: " << line;
        const std::string data = tail.size() == 2 ? tail[0] : "";
        read.push_back(canonical(slot, static_cast<uint32_t>(std::stoul(id, nullptr, 16)), ext == "x",
                                 kind == "r", length, data));
    }
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, expected_) << out.text;
}

TEST_F(TraceToolsPcapng, TsharkReadsEveryFrameOnItsSlotAndCapinfosCountsThem)
{
    ASSERT_TRUE(haveWiresharkTools()) << kInstallTshark;
    // The order of the -e options fixes the indexes f[0] to f[7] used below.
    const TsharkRead t =
        tsharkFields(tracePath_, "-e frame.interface_name -e can.id -e can.flags.rtr -e can.flags.xtd "
                                 "-e data -e can.len -e frame.time_epoch "
                                 "-e frame.packet_flags_direction");
    ASSERT_EQ(t.status, 0) << t.text << t.warnings;
    EXPECT_EQ(t.warnings, "") << "tshark did not read every block";
    std::vector<Canonical> read;
    for (const std::vector<std::string> &f : t.rows) {
        ASSERT_EQ(f.size(), 8u) << t.text;
        ASSERT_EQ(f[0].rfind("slot", 0), 0u) << f[0];
        const bool rtr = f[2] == "1";
        std::string data = f[4];
        // A remote frame's data is its length in zeros, as SocketCAN holds it.
        if (rtr) {
            // A remote frame of length 0 has an empty field and passes too; the length itself is
            // compared through f[5].
            EXPECT_EQ(data, std::string(data.size(), '0'));
            data.clear();
        }
        std::transform(data.begin(), data.end(), data.begin(), [](char c) { return std::toupper(c); });
        // The identifier is parsed as decimal here, not hexadecimal as in the other tests: "2047"
        // becomes 7FF.
        read.push_back(canonical(std::stoi(f[0].substr(4)), static_cast<uint32_t>(std::stoul(f[1])),
                                 f[3] == "1", rtr, std::stoi(f[5]), data));
        const auto micros = static_cast<int64_t>(std::stod(f[6]) * 1e6);
        EXPECT_GE(micros, before_ - 1000) << "timestamp before the test";
        EXPECT_LE(micros, after_ + 1000) << "timestamp after the test";
        // The value 2 in the low two bits of the pcapng packet flags means outbound.
        EXPECT_EQ(f[7], "0x00000002") << "not outbound";
    }
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, expected_) << t.text;
    EXPECT_EQ(capinfosCount(tracePath_), static_cast<long long>(expected_.size()));
}

} // namespace
} // namespace z4736test
