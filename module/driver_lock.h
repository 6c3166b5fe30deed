// The driver lock: one process-wide mutual-exclusion lock around every call
// into the driver library. It is created once, at the end of the dialog's
// initialisation, and never destroyed. Call sites never touch it: driverCall()
// (driver_call.h) holds it for exactly one call.
#pragma once

#include <cstdint>

namespace module {

class DriverLock {
public:
    // Creates the lock; later calls do nothing.
    static void create();
    static bool exists();

    // Serial number of the hold the calling thread is in, 0 outside one.
    // Every hold gets a new serial, so two calls that report the same
    // serial were made under one hold.
    static uint64_t currentHold();

    // Holds the lock for the life of the object. Taking it while this thread
    // already holds it is a programming error and aborts.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };
};

} // namespace module
