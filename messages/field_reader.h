// The one conversion of every number read from a form field or a table cell.
#pragma once

#include <cstdint>

class QString;

namespace messages {

// Reads text in base (10 or 16) as the C library's strtoul does where
// unsigned long is 32 bits: leading white space is skipped; an optional sign
// follows, a minus negating the value modulo 2^32; base 16 takes an optional
// 0x or 0X prefix; conversion stops at the first character that is no digit
// of the base; no digits give 0; a value beyond 32 bits gives 0xFFFFFFFF
// (whatever the sign).
uint32_t readUnsigned32(const QString &text, int base);

} // namespace messages
