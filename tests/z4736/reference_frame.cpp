/*
 * Counts a CAN frame's bits by building the frame, and turns the count into bus times for a trace
 * line. Both referenceFrameBits overloads feed countBits, which appends the CRC to the plain bits,
 * then stuffs them and adds the fixed tail. lineOnBus combines that count with the bit time of the
 * baud code.
 */
#include "reference_frame.h"

#include <algorithm>
#include <vector>

namespace z4736test {

namespace {

// x^15 + x^14 + x^10 + x^8 + x^7 + x^4 + x^3 + 1, highest power first.
constexpr int kGenerator[16] = {1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
// These 13 bits are never stuffed, so they are added after the stuffing pass.
constexpr int kAfterCrc = 1 + 2 + 7 + 3; // CRC delimiter, ACK slot and delimiter, EOF, intermission

int countBits(bool extended, uint32_t id, bool rtr, int length, const uint8_t *data)
{
    std::vector<int> bits;
    auto put = [&](uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            bits.push_back(static_cast<int>((value >> i) & 1));
    };
    put(0, 1);
    if (extended) {
        put(id >> 18, 11);
        put(1, 1); // SRR
        put(1, 1); // IDE
        put(id & 0x3FFFF, 18);
        put(rtr, 1);
        put(0, 2);
    } else {
        put(id, 11);
        put(rtr, 1);
        put(0, 1); // IDE
        put(0, 1); // r0
    }
    put(static_cast<uint64_t>(length), 4);
    // A remote frame sends its length code but no data bytes.
    for (int i = 0; !rtr && i < length; ++i)
        put(data[i], 8);

    // The CRC covers the bits before stuffing. Fifteen zeros make room for the remainder, which is
    // left in the last 15 places.
    std::vector<int> division = bits;
    division.insert(division.end(), 15, 0);
    for (size_t i = 0; i + 15 < division.size(); ++i)
        if (division[i])
            for (size_t j = 0; j < 16; ++j)
                division[i + j] ^= kGenerator[j];
    bits.insert(bits.end(), division.end() - 15, division.end());

    // Looking back at the wire lets a stuff bit count towards the next run: 000001111 becomes
    // 00000111110, two bits longer.
    std::vector<int> wire;
    for (int bit : bits) {
        wire.push_back(bit);
        if (wire.size() >= 5 && std::all_of(wire.end() - 5, wire.end(), [&](int b) { return b == bit; }))
            wire.push_back(1 - bit);
    }
    return static_cast<int>(wire.size()) + kAfterCrc;
}

} // namespace

int referenceFrameBits(const Msg &msg)
{
    return countBits(msg.idMode == 1, msg.id, msg.rtr == 1, msg.length, msg.data.data());
}

int referenceFrameBits(const TraceLine &line)
{
    return countBits(line.extended, line.id, line.rtr, line.length, line.data.data());
}

int64_t bitNsOfBaud(uint8_t baudCode)
{
    constexpr int64_t kRates[] = {10000, 20000, 50000, 125000, 250000, 500000, 800000, 1000000};
    return 1'000'000'000 / kRates[baudCode - 1];
}

LineOnBus lineOnBus(const TraceLine &line, uint8_t baudCode)
{
    const double bitUs = static_cast<double>(bitNsOfBaud(baudCode)) / 1000.0;
    const int bits = referenceFrameBits(line);
    // At code 6 a bit takes 2 us, so a 114-bit frame began 222 us before its stamp and holds the
    // bus for 228 us.
    return {static_cast<double>(line.micros) - (bits - 3) * bitUs, bits * bitUs};
}

} // namespace z4736test
