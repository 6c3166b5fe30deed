#include "candump_line.h"

#include "clocks.h"
#include "z4736.h"

#include <linux/can.h>

namespace z4736 {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

char *putHex(char *out, uint32_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i)
        *out++ = kHexDigits[(value >> (4 * i)) & 0xFu];
    return out;
}

// Not std::to_chars: its digit table is a GNU unique symbol, which would be
// exported and would keep the library from ever being unloaded.
char *putDecimal(char *out, uint64_t value)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char *putLiteral(char *out, const char *text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

} // namespace

size_t record2candump(const TraceRecord &record, char *out)
{
    // A clock set before 1970 is written as 0 rather than as a negative time
    // that no reader accepts.
    const int64_t ns = record.realtimeNs > 0 ? record.realtimeNs : 0;
    const auto seconds = static_cast<uint64_t>(ns / kNsPerSecond);
    const auto micros = static_cast<uint32_t>((ns % kNsPerSecond) / 1000);

    char *p = out;
    *p++ = '(';
    p = putDecimal(p, seconds);
    *p++ = '.';
    for (uint32_t div = 100000; div > 0; div /= 10)
        *p++ = static_cast<char>('0' + (micros / div) % 10);
    p = putLiteral(p, ") slot");
    static_assert(Z4736_SLOTS <= 9, "the slot is written as one digit");
    *p++ = static_cast<char>('0' + record.slot);
    *p++ = ' ';
    // An error frame is written as a data frame whose 29 bits are its error
    // classes and CAN_ERR_FLAG (its length is 8).
    const bool error = record.idMode == kErrorFrame;
    p = error ? putHex(p, (record.id & CAN_ERR_MASK) | CAN_ERR_FLAG, 8)
              : putHex(p, record.id, record.idMode == 1 ? 8 : 3);
    *p++ = '#';
    if (record.rtr && !error) {
        *p++ = 'R';
        if (record.length > 0)
            *p++ = static_cast<char>('0' + record.length);
    } else {
        for (uint8_t i = 0; i < record.length && i < 8; ++i)
            p = putHex(p, record.data[i], 2);
    }
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

} // namespace z4736
