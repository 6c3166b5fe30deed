// A record as a slot hands it to the trace, made up in one call, for the
// tests of the trace's formats.
#pragma once

#include "handed_frame.h"

#include <array>
#include <cstdint>

namespace z4736test {

inline z4736::TraceRecord traceRecord(int64_t ns, uint8_t slot, uint8_t idMode, uint32_t id, uint8_t rtr,
                                      uint8_t length, std::array<uint8_t, 8> data = {})
{
    z4736::TraceRecord r;
    r.realtimeNs = ns;
    r.slot = slot;
    r.idMode = idMode;
    r.id = id;
    r.rtr = rtr;
    r.length = length;
    r.data = data;
    return r;
}

} // namespace z4736test
