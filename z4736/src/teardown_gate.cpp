#include "teardown_gate.h"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace z4736 {

namespace {

constexpr uint32_t kShut = 1u << 31;
// kShut, and the number of calls inside. Constant-initialised, with nothing
// to destroy: valid before the first call and after the last destructor.
constinit std::atomic<uint32_t> g_gate{0};

void leave() noexcept { g_gate.fetch_sub(1, std::memory_order_acq_rel); }

} // namespace

GateCall::GateCall() noexcept
{
    if (g_gate.load(std::memory_order_acquire) & kShut)
        return;
    entered_ = (g_gate.fetch_add(1, std::memory_order_acq_rel) & kShut) == 0;
    if (!entered_)
        leave();
}

GateCall::~GateCall()
{
    if (entered_)
        leave();
}

void closeGate() noexcept
{
    // Polled, not std::atomic::wait: that one's waiter table is a GNU unique
    // symbol, which would keep the library from ever being unloaded. Calls
    // inside are short, and teardown happens once.
    g_gate.fetch_or(kShut, std::memory_order_acq_rel);
    while (g_gate.load(std::memory_order_acquire) != kShut) {
        const timespec pause{0, 100'000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace z4736
