#include "trace_loss.h"

#include "z4736.h"

#include <atomic>

namespace z4736 {

namespace {

// Plain atomics with constant initialisation: nothing to construct before
// the first count and nothing to destroy at exit.
constinit std::atomic<uint64_t> g_lostLines{0};
constinit std::atomic<int> g_firstError{0};

} // namespace

void countLostLines(uint64_t lines, int error)
{
    if (lines == 0)
        return;
    int none = 0;
    g_firstError.compare_exchange_strong(none, error, std::memory_order_relaxed);
    // Released after the error, so that a reader who sees the count sees
    // its cause.
    g_lostLines.fetch_add(lines, std::memory_order_release);
}

uint64_t lostLines(int *firstError)
{
    const uint64_t lines = g_lostLines.load(std::memory_order_acquire);
    if (firstError)
        *firstError = lines > 0 ? g_firstError.load(std::memory_order_relaxed) : 0;
    return lines;
}

} // namespace z4736

extern "C" Z4736_API uint64_t z4736_trace_lost(int *error) { return z4736::lostLines(error); }
