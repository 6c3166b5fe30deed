// The length of a frame on the bus, in bits with the 3-bit intermission:
// the library's function on examples worked out by hand and by tools, and
// against the tests' own count (reference_frame.h) on frames of every shape.
#include "driver_fixture.h"
#include "library_message.h"
#include "reference_frame.h"

#include "sim/frame_length.h"

#include <gtest/gtest.h>

#include <random>

namespace z4736test {
namespace {

struct Length {
    const char *name;
    Msg msg;
    uint32_t bits;
};

const Length kLengths[] = {
    {"11-bit data frame 100#1122334455667788", {.id = 0x100}, 114},
    {"eight zero bytes at the highest 11-bit id 7FF#0000000000000000", {.id = 0x7FF, .data = {}}, 126},
    {"11-bit id 0 without data 000#", {.id = 0x000, .length = 0, .data = {}}, 53},
    {"29-bit remote frame of the highest id 1FFFFFFF#R",
     {.idMode = 1, .id = 0x1FFFFFFF, .rtr = 1, .length = 0, .data = {}},
     74},
    {"29-bit data frame 12345678#1122334455667788", {.idMode = 1, .id = 0x12345678}, 134},
    {"29-bit data frame of three bytes 1ABCDEF0#A0B1C2",
     {.idMode = 1, .id = 0x1ABCDEF0, .length = 3, .data = {0xA0, 0xB1, 0xC2}},
     95},
    {"remote frame of length code 8 has no data field 123#R8", {.id = 0x123, .rtr = 1, .length = 8}, 48},
    {"remote frame of length code 0 123#R", {.id = 0x123, .rtr = 1, .length = 0}, 48},
    // 18 stuff bits: the most a hill-climbing search over 11-bit 8-byte
    // frames found; the textbook bound of 24 was not reached.
    {"dense stuffing 000#1F82002F841E1FF0",
     {.id = 0x000, .data = {0x1F, 0x82, 0x00, 0x2F, 0x84, 0x1E, 0x1F, 0xF0}},
     129},
    {"29-bit id 0 with eight zero bytes 00000000#0000000000000000", {.idMode = 1, .id = 0, .data = {}}, 150},
};

class FrameLength : public ::testing::TestWithParam<Length> {};

TEST_P(FrameLength, CountsEveryBitOnTheBus)
{
    const Length &c = GetParam();
    EXPECT_EQ(z4736::frameBits(messageSpec(c.msg)), c.bits);
    EXPECT_EQ(referenceFrameBits(c.msg), static_cast<int>(c.bits)) << "the tests' own count disagrees";
}

INSTANTIATE_TEST_SUITE_P(Examples, FrameLength, ::testing::ValuesIn(kLengths),
                         [](const auto &p) { return caseName(p.param.name); });

TEST(FrameLengthSweep, AgreesWithTheTestsOwnCountOnRandomFrames)
{
    std::mt19937 random(4736);
    std::uniform_int_distribution<uint32_t> word;
    // Bytes drawn from runs of equal bits as well as uniformly, so that
    // stuffing across byte and field borders comes up often.
    const uint8_t runs[] = {0x00, 0xFF, 0x0F, 0xF0, 0x1F, 0xF8, 0x83, 0x7C, 0x3E, 0xC1};
    for (int i = 0; i < 20000; ++i) {
        Msg m;
        m.idMode = static_cast<uint8_t>(i & 1);
        m.id = word(random) & (m.idMode ? 0x1FFFFFFFu : 0x7FFu);
        m.rtr = static_cast<uint8_t>((i >> 1) % 5 == 0);
        m.length = static_cast<uint8_t>(word(random) % 9);
        for (uint8_t &b : m.data)
            b = (i >> 2) & 1 ? runs[word(random) % std::size(runs)] : static_cast<uint8_t>(word(random));
        ASSERT_EQ(z4736::frameBits(messageSpec(m)), static_cast<uint32_t>(referenceFrameBits(m)))
            << std::hex << "id " << m.id << " mode " << int(m.idMode) << " rtr " << int(m.rtr) << " length "
            << int(m.length);
    }
}

} // namespace
} // namespace z4736test
