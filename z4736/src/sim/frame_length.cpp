#include "frame_length.h"

namespace z4736 {

namespace {

constexpr uint32_t kCrcPolynomial = 0x4599; // x^15 + x^14 + x^10 + x^8 + x^7 + x^4 + x^3 + 1

// Counts the bits from the start of frame to the end of the CRC as they go
// onto the bus, stuff bits included, and the CRC of the unstuffed bits.
class StuffedField {
public:
    void put(uint32_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            putBit((value >> i) & 1u);
    }

    // The CRC of everything put so far, then the CRC itself onto the bus.
    void putCrc()
    {
        const uint32_t crc = crc_;
        put(crc, 15);
    }

    uint32_t bits() const { return bits_; }

private:
    void putBit(uint32_t bit)
    {
        const uint32_t feedback = bit ^ ((crc_ >> 14) & 1u);
        crc_ = ((crc_ << 1) & 0x7FFFu) ^ (feedback ? kCrcPolynomial : 0u);
        ++bits_;
        run_ = bit == last_ ? run_ + 1 : 1;
        last_ = bit;
        if (run_ == 5) {
            ++bits_; // the stuff bit, of the other value, starts the next run
            last_ = bit ^ 1u;
            run_ = 1;
        }
    }

    uint32_t crc_ = 0;
    uint32_t bits_ = 0;
    uint32_t last_ = 2; // no bit yet
    int run_ = 0;
};

} // namespace

uint32_t frameBits(const MessageSpec &m)
{
    StuffedField field;
    field.put(0, 1); // start of frame
    if (m.idMode == 0) {
        field.put(m.id, 11);
        field.put(m.rtr, 1);
        field.put(0, 1); // IDE: dominant, base format
        field.put(0, 1); // r0
    } else {
        field.put(m.id >> 18, 11);
        field.put(1, 1); // SRR
        field.put(1, 1); // IDE: recessive, extended format
        field.put(m.id & 0x3FFFFu, 18);
        field.put(m.rtr, 1);
        field.put(0, 2); // r1, r0
    }
    field.put(m.length, 4);
    if (!m.rtr) {
        for (uint8_t i = 0; i < m.length; ++i)
            field.put(m.data[i], 8);
    }
    field.putCrc();
    return field.bits() + kTailBits + kIntermissionBits;
}

} // namespace z4736
