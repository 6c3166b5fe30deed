/*
 * Turns trace records into candump lines or pcapng blocks, and finds where whole lines or blocks
 * end in a buffer of them. For pcapng, encode() puts the section header and a slot's interface
 * description ahead of the first packet that needs them and notes them in written_, while taken()
 * notes in taken_ those it finds in the bytes passed to it. dropped() sets written_ back to
 * taken_, so headers that were never taken are written again.
 */
#include "trace_format.h"

#include <algorithm>
#include <cstring>

namespace z4736 {

namespace {

constexpr char kPcapngSuffix[] = ".pcapng";

// The length of the block at data[at], or 0 when it is not whole within
// length (or not a block this library writes).
size_t blockAt(const char *data, size_t at, size_t length)
{
    // Callers keep at within length, so the subtraction cannot wrap.
    if (length - at < 8)
        return 0;
    const size_t block = pcapngBlockLength(data + at);
    return block >= 12 && block <= length - at ? block : 0;
}

} // namespace

TraceKind traceKindOf(const char *path)
{
    const size_t n = std::strlen(path);
    const size_t suffix = sizeof kPcapngSuffix - 1;
    // The match is case-sensitive, and a path that is nothing but the suffix gets the candump log.
    return n > suffix && std::strcmp(path + n - suffix, kPcapngSuffix) == 0 ? TraceKind::Pcapng
                                                                            : TraceKind::CandumpLog;
}

size_t wholeUnits(TraceKind kind, const char *data, size_t length)
{
    if (kind == TraceKind::CandumpLog) {
        for (size_t i = length; i > 0; --i)
            if (data[i - 1] == '\n')
                return i;
        return 0;
    }
    size_t at = 0;
    while (const size_t block = blockAt(data, at, length))
        at += block;
    return at;
}

size_t unitEnd(TraceKind kind, const char *data, size_t at, size_t length)
{
    if (kind == TraceKind::CandumpLog) {
        const void *newline = std::memchr(data + at, '\n', length - at);
        return newline ? static_cast<size_t>(static_cast<const char *>(newline) - data) + 1 : length;
    }
    size_t end = 0;
    // Block ends are found only by walking from the first byte: with blocks of 44, 44 and 60
    // bytes, at = 50 gives 88.
    while (end <= at) {
        const size_t block = blockAt(data, end, length);
        if (block == 0)
            return length;
        end += block;
    }
    return end;
}

void TraceFormat::start(TraceKind kind)
{
    kind_ = kind;
    restart();
}

size_t TraceFormat::encode(const TraceRecord &record, char *out)
{
    if (kind_ == TraceKind::CandumpLog)
        return record2candump(record, out);
    char *p = out;
    if (!written_.section) {
        p += pcapngSectionHeader(p);
        written_.section = true;
    }
    // Slots out of range share entry 0 instead of indexing past the table.
    const uint8_t slot = record.slot <= Z4736_SLOTS ? record.slot : 0;
    if (interfaceOf_[slot] == 0) {
        p += pcapngInterface(slot, p);
        slotOf_[written_.interfaces] = slot;
        // Holds the interface's number plus one, as 0 means not yet described.
        interfaceOf_[slot] = ++written_.interfaces;
    }
    p += record2pcapng(record, interfaceOf_[slot] - 1u, p);
    return static_cast<size_t>(p - out);
}

uint64_t TraceFormat::taken(const char *data, size_t length)
{
    if (kind_ == TraceKind::CandumpLog)
        return static_cast<uint64_t>(std::count(data, data + length, '\n'));
    uint64_t records = 0;
    size_t at = 0;
    while (const size_t block = blockAt(data, at, length)) {
        switch (pcapngBlockType(data + at)) {
        case kPcapngSectionHeader:
            taken_.section = true;
            break;
        case kPcapngInterface:
            ++taken_.interfaces;
            break;
        default:
            ++records;
            break;
        }
        at += block;
    }
    return records;
}

void TraceFormat::dropped()
{
    // With 3 written and 1 taken, the slots of interfaces 1 and 2 are forgotten, and the next one
    // described becomes 1 again.
    for (uint8_t i = taken_.interfaces; i < written_.interfaces; ++i)
        interfaceOf_[slotOf_[i]] = 0;
    written_ = taken_;
}

void TraceFormat::restart()
{
    interfaceOf_.fill(0);
    written_ = taken_ = Headers{};
}

} // namespace z4736
