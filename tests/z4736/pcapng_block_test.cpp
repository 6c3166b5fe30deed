// The trace's pcapng, block by block and as a stream: each kind of frame in
// SocketCAN's byte order, read back by a reader of the format's own
// (trace_pcapng.h); and the section header and interface descriptions that
// a stream needs, through a target that takes only part of what waits,
// fails, or loses its reader.
#include "driver_fixture.h"
#include "trace/pcapng_block.h"
#include "trace/trace_format.h"
#include "trace_pcapng.h"
#include "trace_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace z4736test {
namespace {

using z4736::TraceFormat;
using z4736::TraceKind;
using z4736::TraceRecord;

// A section with one interface and one packet, as the library writes them.
std::string onePacketFile(const TraceRecord &r)
{
    std::string file(z4736::kPcapngSectionLength + z4736::kPcapngInterfaceLength + z4736::kPcapngPacketLength,
                     '\0');
    char *p = file.data();
    p += z4736::pcapngSectionHeader(p);
    p += z4736::pcapngInterface(r.slot, p);
    p += z4736::record2pcapng(r, 0, p);
    EXPECT_EQ(static_cast<size_t>(p - file.data()), file.size()) << "a block of another length than declared";
    return file;
}

struct FrameCase {
    const char *name;
    TraceRecord in;
    const char *frame; // the 16 bytes of struct can_frame, can_id big-endian
};

const std::array<uint8_t, 8> kBytes{0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

const FrameCase kFrameCases[] = {
    {"an 11-bit data frame keeps its identifier and 8 bytes",
     traceRecord(1703250000123456789, 1, 0, 0x7FF, 0, 8, kBytes), "000007FF080000001234567890ABCDEF"},
    {"a 29-bit identifier sets CAN_EFF_FLAG",
     traceRecord(1703250000000000001, 3, 1, 0x1ABCDEF0, 0, 2, kBytes), "9ABCDEF0020000001234000000000000"},
    {"an empty data frame has length 0 and no bytes", traceRecord(1, 7, 0, 0x000, 0, 0, kBytes),
     "00000000000000000000000000000000"},
    {"a remote frame keeps its length and carries no data", traceRecord(2, 2, 0, 0x123, 1, 3, kBytes),
     "40000123030000000000000000000000"},
    {"a 29-bit remote frame sets both flags", traceRecord(3, 2, 1, 0x1FFFFFFF, 1, 8, kBytes),
     "DFFFFFFF080000000000000000000000"},
    {"an error frame sets CAN_ERR_FLAG over its classes and keeps its 8 bytes",
     traceRecord(4, 5, z4736::kErrorFrame, 0x044, 0, 8, {0, 0x04, 0, 0, 0, 0, 0, 0x01}),
     "20000044080000000004000000000001"},
};

class PcapngFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(PcapngFrame, ReadsBackAsTheFrameOnItsSlotAtItsNanosecond)
{
    const FrameCase &c = GetParam();
    const PcapngContents file = parsePcapng(onePacketFile(c.in));
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.packets.size(), 1u);
    const PcapngPacket &p = file.packets[0];
    EXPECT_EQ(p.interface, "slot" + std::to_string(c.in.slot));
    EXPECT_EQ(p.linkType, 227u) << "LINKTYPE_CAN_SOCKETCAN";
    EXPECT_EQ(p.nanos, c.in.realtimeNs);
    EXPECT_EQ(p.flags & 3u, 2u) << "outbound";
    ASSERT_EQ(p.captured, 16u);
    uint8_t frame[16];
    frame[0] = static_cast<uint8_t>(p.canId >> 24);
    frame[1] = static_cast<uint8_t>(p.canId >> 16);
    frame[2] = static_cast<uint8_t>(p.canId >> 8);
    frame[3] = static_cast<uint8_t>(p.canId);
    frame[4] = p.length;
    frame[5] = frame[6] = frame[7] = 0;
    std::memcpy(frame + 8, p.data.data(), 8);
    EXPECT_EQ(hexBytes(frame, sizeof frame), c.frame);
}

INSTANTIATE_TEST_SUITE_P(Frames, PcapngFrame, ::testing::ValuesIn(kFrameCases),
                         [](const auto &row) { return caseName(row.param.name); });

TEST(PcapngBlock, APacketIsItsStampSplitAndItsFrameAsTheLinkTypeDefinesIt)
{
    // The stamp in two words, the high one first.
    char block[z4736::kPcapngPacketLength];
    ASSERT_EQ(z4736::record2pcapng(traceRecord(1703250000123456789, 1, 1, 0x123, 0, 1, kBytes), 4, block),
              sizeof block);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(block);
    uint32_t words[7];
    std::memcpy(words, block, sizeof words);
    EXPECT_EQ(words[0], 6u) << "enhanced packet block";
    EXPECT_EQ(words[1], 60u);
    EXPECT_EQ(words[2], 4u) << "interface";
    EXPECT_EQ((static_cast<uint64_t>(words[3]) << 32) | words[4], 1703250000123456789u);
    EXPECT_EQ(words[5], 16u);
    EXPECT_EQ(words[6], 16u);
    EXPECT_EQ(hexBytes(b + 28, 16), "80000123010000001200000000000000");
    uint32_t trailer = 0;
    std::memcpy(&trailer, block + 56, sizeof trailer);
    EXPECT_EQ(trailer, 60u);
}

TEST(PcapngBlock, AClockBefore1970IsWrittenAsZero)
{
    const PcapngContents file = parsePcapng(onePacketFile(traceRecord(-5, 1, 0, 0x1, 0, 0)));
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.packets.size(), 1u);
    EXPECT_EQ(file.packets[0].nanos, 0);
}

// Where a run of units ends: lines by their newline, blocks by their length.
TEST(TraceUnits, WholeUnitsAndTheUnitThatHoldsAByte)
{
    const std::string lines = "(1.000000) slot1 123#\n(2.000000) slot1 124#\n(3.0";
    EXPECT_EQ(z4736::wholeUnits(TraceKind::CandumpLog, lines.data(), lines.size()), 44u);
    EXPECT_EQ(z4736::wholeUnits(TraceKind::CandumpLog, lines.data(), 21), 0u);
    EXPECT_EQ(z4736::unitEnd(TraceKind::CandumpLog, lines.data(), 22, lines.size()), 44u);
    EXPECT_EQ(z4736::unitEnd(TraceKind::CandumpLog, lines.data(), 45, lines.size()), lines.size());

    const std::string blocks = onePacketFile(traceRecord(1, 2, 0, 0x1, 0, 0)); // 44 + 44 + 60 bytes
    const struct {
        size_t length, whole;
    } cuts[] = {{0, 0}, {7, 0}, {43, 0}, {44, 44}, {100, 88}, {147, 88}, {148, 148}};
    for (const auto &cut : cuts)
        EXPECT_EQ(z4736::wholeUnits(TraceKind::Pcapng, blocks.data(), cut.length), cut.whole)
            << cut.length << " bytes";
    EXPECT_EQ(z4736::unitEnd(TraceKind::Pcapng, blocks.data(), 0, blocks.size()), 44u);
    EXPECT_EQ(z4736::unitEnd(TraceKind::Pcapng, blocks.data(), 44, blocks.size()), 88u);
    EXPECT_EQ(z4736::unitEnd(TraceKind::Pcapng, blocks.data(), 120, blocks.size()), 148u);
    EXPECT_EQ(z4736::unitEnd(TraceKind::Pcapng, blocks.data(), 120, 130), 130u) << "a block not whole";
}

// A stream through a target that takes what the case says: every round
// encodes one record per slot after what still waits, the target takes
// `take` whole blocks of it (-1: all), and then the rest waits, is
// dropped, or is dropped because the reader went away, after which a new
// reader reads on. Each reader's bytes must be a valid pcapng file on
// their own, with each packet on its slot's interface and each slot
// described once.
enum class Then { Waits, Dropped, ReaderGone };

struct Round {
    std::vector<uint8_t> slots;
    int take;
    Then then;
};

struct StreamCase {
    const char *name;
    std::vector<Round> rounds;
};

const StreamCase kStreamCases[] = {
    {"each slot is described once before its first packet, in the order slots appear",
     {{{1, 3, 1, 7, 3}, -1, Then::Waits}, {{7, 2}, -1, Then::Waits}}},
    {"an interface description dropped with its packet is written again before the slot's next",
     {{{1}, -1, Then::Waits}, {{3, 7}, 2, Then::Dropped}, {{7, 3}, -1, Then::Waits}}},
    {"a section header dropped with everything after it is written again",
     {{{1, 2}, 0, Then::Dropped}, {{2}, -1, Then::Waits}}},
    {"a description the target took without its packet is not written twice",
     {{{1}, 2, Then::Dropped}, {{1}, -1, Then::Waits}}},
    {"blocks that wait for a full target keep their place before later packets",
     {{{1, 2}, 1, Then::Waits}, {{2, 3}, 3, Then::Waits}, {{3}, -1, Then::Waits}}},
    {"a FIFO's next reader gets a section and descriptions of its own",
     {{{1, 2}, -1, Then::Waits}, {{2}, 0, Then::ReaderGone}, {{2, 4}, -1, Then::Waits}}},
};

class PcapngStream : public ::testing::TestWithParam<StreamCase> {
protected:
    // The next record of slot: stamps count up, so that each packet says
    // which record it is.
    TraceRecord next(uint8_t slot)
    {
        TraceRecord r = traceRecord(1703250000000000000 + ++sent_, slot, 0, 0x100u + slot, 0, 1, {slot});
        slotOf_.push_back(slot);
        return r;
    }
    static size_t blockLength(const std::string &s, size_t at)
    {
        uint32_t n = 0;
        std::memcpy(&n, s.data() + at + 4, sizeof n);
        return n;
    }

    TraceFormat format_;
    int64_t sent_ = 0;
    std::vector<uint8_t> slotOf_; // by record, from 1
};

TEST_P(PcapngStream, EveryReaderGetsAWholeFile)
{
    format_.start(TraceKind::Pcapng);
    std::vector<std::string> readers(1);
    std::string waiting;
    uint64_t takenRecords = 0;
    for (const Round &round : GetParam().rounds) {
        for (uint8_t slot : round.slots) {
            char out[256];
            ASSERT_LE(format_.maxEncoded(), sizeof out);
            waiting.append(out, format_.encode(next(slot), out));
        }
        size_t bytes = 0;
        for (int i = 0; bytes < waiting.size() && (round.take < 0 || i < round.take); ++i)
            bytes += blockLength(waiting, bytes);
        takenRecords += format_.taken(waiting.data(), bytes);
        readers.back() += waiting.substr(0, bytes);
        waiting.erase(0, bytes);
        if (round.then != Then::Waits) {
            waiting.clear();
            format_.dropped();
        }
        if (round.then == Then::ReaderGone) {
            format_.restart();
            readers.emplace_back();
        }
    }

    uint64_t packets = 0;
    for (size_t i = 0; i < readers.size(); ++i) {
        const PcapngContents file = parsePcapng(readers[i]);
        ASSERT_TRUE(file.ok) << "reader " << i + 1 << ": " << file.error;
        EXPECT_EQ(file.whole, readers[i].size());
        if (file.packets.empty())
            continue;
        EXPECT_EQ(file.sections, 1) << "reader " << i + 1;
        std::set<std::string> slots;
        for (const PcapngPacket &p : file.packets) {
            const auto index = static_cast<size_t>(p.nanos - 1703250000000000000);
            ASSERT_TRUE(index >= 1 && index <= slotOf_.size()) << p.nanos;
            EXPECT_EQ(p.interface, "slot" + std::to_string(slotOf_[index - 1])) << "record " << index;
            slots.insert(p.interface);
        }
        EXPECT_EQ(file.interfaces, static_cast<int>(slots.size()))
            << "reader " << i + 1 << ": a slot described twice";
        packets += file.packets.size();
    }
    EXPECT_EQ(takenRecords, packets) << "taken() counts packets, and only packets";
}

INSTANTIATE_TEST_SUITE_P(Targets, PcapngStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &row) { return caseName(row.param.name); });

} // namespace
} // namespace z4736test
