// Mixed traffic on the seven simulated slots for a long while, traced, as a
// program that runs all day would send it: endless sets at several rates,
// an overloaded bus, 29-bit and remote frames, counted messages enabled
// again as they finish, a module whose messages are changed every few
// seconds and one restored and opened again every minute, and the
// remaining count of every message polled every 50 ms as the dialog does.
// Prints one line per interval: the transmit thread's CPU and wake-ups, the
// frames sent, the trace's lines lost and the process's RSS, so that a run
// of an hour shows whether any of them grows with the run's length. Run a
// control beside it (the same program for one interval at a time, again
// and again): the machine's noise moves both. Measures, never judges.
//
// usage: z4736_soak SECONDS INTERVAL_SECONDS [TRACE_FILE]
#include "host/observe.h"
#include "z4736.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Msg {
    uint8_t idMode = 0;
    uint32_t id = 0;
    uint8_t rtr = 0;
    uint8_t length = 8;
    uint32_t period = 10; // 0.1 ms
    uint32_t count = 0;
};

int32_t addMessage(uint8_t slot, const Msg &m, uint8_t &handle)
{
    const std::array<uint8_t, 8> data{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    return Z4736_AddCyclicTxMsg(slot, m.idMode, m.id, m.rtr, m.length, data.data(), m.period, m.count,
                                &handle);
}

// The remaining count, or UINT32_MAX when the query fails.
uint32_t restOf(uint8_t slot, uint8_t handle)
{
    uint32_t rest = 0;
    return Z4736_CheckCyclicTxRestMsg(slot, handle, &rest) == Z4736_OK ? rest : UINT32_MAX;
}

constexpr uint8_t k10K = 1, k125K = 4, k250K = 5, k500K = 6, k1000K = 8;

struct SlotSet {
    uint8_t baud;
    std::vector<Msg> messages;
};

Msg msg(uint32_t id, uint32_t period, uint32_t count = 0, uint8_t length = 8)
{
    return {.id = id, .length = length, .period = period, .count = count};
}

Msg extended(uint32_t id, uint32_t period, uint8_t rtr)
{
    return {.idMode = 1, .id = id, .rtr = rtr, .length = 4, .period = period};
}

// Slot n is kSets[n - 1].
const SlotSet kSets[] = {
    {k1000K, {msg(0x100, 5), msg(0x101, 10), msg(0x102, 20), msg(0x103, 50), msg(0x104, 100)}}, // reference
    {k125K, {msg(0x100, 5), msg(0x101, 10), msg(0x102, 20), msg(0x103, 50), msg(0x104, 100)}},  // overloaded
    {k500K,
     {extended(0x1234567, 10, 0), extended(0x0ABCDEF, 20, 1), msg(0x7FF, 30, 0, 0), msg(0x000, 70, 0, 3)}},
    {k1000K, {msg(0x200, 20, 500), msg(0x201, 30, 250), msg(0x202, 50, 100)}}, // counted, enabled again
    {k10K, {msg(0x300, 1000), msg(0x301, 2500, 0, 1)}},                        // slow bus
    {k250K, {msg(0x400, 40), msg(0x401, 60), msg(0x402, 80)}},                 // changed every 5 s
    {k1000K,
     {msg(0x500, 15), msg(0x501, 25), msg(0x502, 35), msg(0x503, 45), msg(0x504, 55), msg(0x505, 65),
      msg(0x506, 75), msg(0x507, 85)}}, // restored and opened again every minute
};
constexpr uint8_t kCountedSlot = 4, kChangedSlot = 6, kReopenedSlot = 7;

std::atomic<uint64_t> g_frames{0};

void countFrame(const z4736::observe::SentFrame &, void *)
{
    g_frames.fetch_add(1, std::memory_order_relaxed);
}

std::vector<uint8_t> g_handles[Z4736_SLOTS];

bool startSlot(uint8_t slot)
{
    const SlotSet &set = kSets[slot - 1];
    if (Z4736_Init(slot) != Z4736_OK || Z4736_HardwareReset(slot) != Z4736_OK ||
        Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFFu, set.baud, 0, 0) != Z4736_OK)
        return false;
    g_handles[slot - 1].clear();
    for (const Msg &m : set.messages) {
        uint8_t h = 0;
        if (addMessage(slot, m, h) != Z4736_OK || Z4736_EnableCyclicTxMsg(slot, h) != Z4736_OK)
            return false;
        g_handles[slot - 1].push_back(h);
    }
    return true;
}

long rssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    const double seconds = std::atof(argv[1]);
    const double interval = std::atof(argv[2]);
    if (argc > 3)
        setenv("Z4736_TRACE", argv[3], 1);
    z4736::observe::setObserver(&countFrame, nullptr);
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        if (!startSlot(slot))
            return 2;

    std::printf("| minutes | transmit CPU (%% of a core) | wake-ups/s | frames/s | lines lost | RSS (KB) |\n"
                "|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    const auto start = Clock::now();
    auto intervalStart = start;
    int64_t cpuBefore = z4736::observe::transmitThreadCpuNs();
    uint64_t wakeupsBefore = z4736::observe::transmitWakeups();
    uint64_t framesBefore = g_frames.load();
    long ticks = 0;
    for (auto now = start; now - start < std::chrono::duration<double>(seconds); now = Clock::now()) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * ++ticks));
        // The dialog's poll.
        for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
            for (uint8_t h : g_handles[slot - 1])
                if (restOf(slot, h) == 0 && slot == kCountedSlot)
                    Z4736_EnableCyclicTxMsg(slot, h);
        if (ticks % 100 == 0) { // every 5 s: a message changed, stopped, sent again
            const uint8_t h = g_handles[kChangedSlot - 1][static_cast<size_t>(ticks / 100) % 3];
            Z4736_DisableCyclicTxMsg(kChangedSlot, h);
            Z4736_DeleteCyclicTxMsg(kChangedSlot, h);
            uint8_t again = 0;
            addMessage(kChangedSlot, msg(0x400 + static_cast<uint32_t>(ticks / 100) % 8, 40), again);
            Z4736_EnableCyclicTxMsg(kChangedSlot, again);
            for (uint8_t &x : g_handles[kChangedSlot - 1])
                if (x == h)
                    x = again;
        }
        if (ticks % 1200 == 0) { // every minute: restored and opened again
            Z4736_RestoreZ4736(kReopenedSlot);
            if (!startSlot(kReopenedSlot))
                return 3;
        }
        const auto sinceInterval = std::chrono::duration<double>(Clock::now() - intervalStart).count();
        if (sinceInterval >= interval) {
            const int64_t cpu = z4736::observe::transmitThreadCpuNs();
            const uint64_t wakeups = z4736::observe::transmitWakeups();
            const uint64_t frames = g_frames.load();
            std::printf("| %.1f | %.3f | %.1f | %.0f | %llu | %ld |\n",
                        std::chrono::duration<double>(Clock::now() - start).count() / 60,
                        100.0 * static_cast<double>(cpu - cpuBefore) / 1e9 / sinceInterval,
                        static_cast<double>(wakeups - wakeupsBefore) / sinceInterval,
                        static_cast<double>(frames - framesBefore) / sinceInterval,
                        static_cast<unsigned long long>(z4736_trace_lost(nullptr)), rssKb());
            std::fflush(stdout);
            intervalStart = Clock::now();
            cpuBefore = cpu;
            wakeupsBefore = wakeups;
            framesBefore = frames;
        }
    }
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        Z4736_RestoreZ4736(slot);
    return 0;
}
