// driverCall(fn, args...): the one way the program calls the driver library.
// It takes the driver lock, makes exactly that one call, releases the lock and
// returns the call's result code.
#pragma once

#include "driver_lock.h"

#include <utility>

namespace module {

template <typename Result, typename... Params, typename... Args>
Result driverCall(Result (*fn)(Params...), Args &&...args)
{
    DriverLock::Hold hold;
    return fn(std::forward<Args>(args)...);
}

} // namespace module
