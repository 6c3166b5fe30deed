#include "driver_lock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace module {
namespace {

std::once_flag gCreated;
std::mutex *gLock = nullptr; // never destroyed: a call may come late in process exit
std::atomic<bool> gExists{false};
std::atomic<uint64_t> gLastHold{0};
thread_local uint64_t tCurrentHold = 0;

std::mutex &lock()
{
    // A call before the dialog has created the lock (only tests make one)
    // creates it here rather than running unlocked.
    DriverLock::create();
    return *gLock;
}

} // namespace

void DriverLock::create()
{
    std::call_once(gCreated, [] {
        gLock = new std::mutex;
        gExists.store(true);
    });
}

bool DriverLock::exists() { return gExists.load(); }

uint64_t DriverLock::currentHold() { return tCurrentHold; }

DriverLock::Hold::Hold()
{
    if (tCurrentHold != 0) {
        std::fputs("driver lock taken while already held\n", stderr);
        std::abort();
    }
    lock().lock();
    tCurrentHold = gLastHold.fetch_add(1) + 1;
}

DriverLock::Hold::~Hold()
{
    tCurrentHold = 0;
    gLock->unlock();
}

} // namespace module
