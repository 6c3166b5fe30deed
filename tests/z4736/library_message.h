// The library's own record of a message, made from the tests' Msg, for the
// tests that reach inside (they link z4736_internal).
#pragma once

#include "cyclic_message.h"
#include "driver_calls.h"

namespace z4736test {

inline z4736::MessageSpec messageSpec(const Msg &m)
{
    z4736::MessageSpec s;
    s.idMode = m.idMode;
    s.id = m.id;
    s.rtr = m.rtr;
    s.length = m.length;
    s.data = m.data;
    s.period = m.period;
    s.count = m.count;
    return s;
}

} // namespace z4736test
