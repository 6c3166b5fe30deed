// What the trace file holds, chosen by its name: candump log lines, or, for
// a name that ends in ".pcapng", pcapng blocks (pcapng_block.h). Either
// way the file is a run of whole units, lines or blocks, and one record
// (one frame) is one line or one packet block.
//
// A pcapng file needs a section header before its first packet, and an
// interface description of a slot before that slot's first packet; they
// are written with the first record that needs them. TraceFormat keeps
// apart which of them it has written and which of those the target has
// taken, so that one dropped with the records around it (a full disk) is
// written again before the next record that needs it, and the file never
// holds a packet of an interface it has not described.
//
// The writer thread's own, as the pending lines are.
#pragma once

#include "candump_line.h"
#include "handed_frame.h"
#include "pcapng_block.h"

#include "z4736.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace z4736 {

enum class TraceKind : uint8_t { CandumpLog, Pcapng };

TraceKind traceKindOf(const char *path);

// The longest unit of either kind.
constexpr size_t kMaxTraceUnit =
    std::max({kMaxCandumpLine, kPcapngSectionLength, kPcapngInterfaceLength, kPcapngPacketLength});

// Where units end in data[0, length), a run of units from its first byte
// on: the bytes of the whole units at its start (0 if none), and the end of
// the unit that holds byte `at` (length if that unit is not whole).
size_t wholeUnits(TraceKind kind, const char *data, size_t length);
size_t unitEnd(TraceKind kind, const char *data, size_t at, size_t length);

class TraceFormat {
public:
    // A new file: the target has none of its blocks yet.
    void start(TraceKind kind);

    // The most encode() writes for one record.
    size_t maxEncoded() const
    {
        return kind_ == TraceKind::Pcapng
                   ? kPcapngSectionLength + kPcapngInterfaceLength + kPcapngPacketLength
                   : kMaxCandumpLine;
    }
    // Writes the record's unit to out, after the blocks the target needs
    // first; returns the bytes written.
    size_t encode(const TraceRecord &record, char *out);

    // The target took data[0, length): the next units encode() wrote, in
    // their order. Returns the records among them.
    uint64_t taken(const char *data, size_t length);
    // The units written and not taken are gone: the blocks among them are
    // written again before the next records that need them.
    void dropped();
    // What the target took is gone as well (a FIFO's reader went away): a
    // reader that opens it next starts with a section of its own.
    void restart();

private:
    // The blocks of a section that came before the records: its header,
    // and its interfaces numbered 0 up in the order they were described.
    struct Headers {
        bool section = false;
        uint8_t interfaces = 0;
    };
    TraceKind kind_ = TraceKind::CandumpLog;
    Headers written_;
    Headers taken_;
    std::array<uint8_t, Z4736_SLOTS + 1> interfaceOf_{}; // by slot: its number + 1, 0 if not written
    std::array<uint8_t, Z4736_SLOTS> slotOf_{};          // by interface number
};

} // namespace z4736
