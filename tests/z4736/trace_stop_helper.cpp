// The child of trace_stop_test: sends at the highest rate the seven slots
// carry (on each, five empty 11-bit frames at 0.5 ms, 1000K: 70,000 frames/s
// in all), each message counted to its argument, tracing to where
// Z4736_TRACE says. Prints "sending" once every message is enabled. Once
// every count has run out it either waits until the trace holds every line
// (or a minute has passed) and restores every slot, or, with "exit",
// returns from main at once with every slot open; then, from a static
// destructor that runs after the library's teardown, prints "key=value"
// lines: sent, exit_us (from main's return), written (lines in the file),
// lost and lost_errno. Its parent stops and continues it in between.
//
// With "restore" it sends on slots 1 and 2 only, and restores slot 1 as
// soon as it is continued, while slot 2 sends on; it prints restore_us (the
// Restore's own time) and restored_lines (slot 1's lines in the file right
// after it), and slot 1's lines in the file at the end as slot1_written.
// Its "sent" counts slot 1's frames as restored_lines.
//
// usage: z4736_trace_stop_helper COUNT wait|exit|restore
#include "driver_calls.h"
#include "trace_lines.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>

namespace {

using namespace z4736test;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kMessagesPerSlot = 5;
constexpr uint8_t k1000K = 8;

enum class Mode { Wait, Exit, Restore };

// Lines (or pcapng packets) in the file; with a slot, only that slot's.
long long linesIn(const char *path, int slot = 0);

// Runs last: after the library's statics are gone.
struct AfterTeardown {
    long long sent = -1;
    Clock::time_point mainReturned{};
    long long restoreUs = -1;
    long long restoredLines = -1;

    ~AfterTeardown()
    {
        if (sent < 0)
            return;
        int error = 0;
        const long long lost = static_cast<long long>(z4736_trace_lost(&error));
        const auto exitUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - mainReturned).count();
        std::printf("sent=%lld\nexit_us=%lld\nwritten=%lld\nlost=%lld\nlost_errno=%d\n", sent,
                    static_cast<long long>(exitUs), linesIn(std::getenv("Z4736_TRACE")), lost, error);
        if (restoredLines >= 0)
            std::printf("restore_us=%lld\nrestored_lines=%lld\nslot1_written=%lld\n", restoreUs,
                        restoredLines, linesIn(std::getenv("Z4736_TRACE"), 1));
        std::fflush(stdout);
    }
} g_after;

long long linesIn(const char *path, int slot)
{
    const TraceContents trace = readTrace(path);
    return std::count_if(trace.lines.begin(), trace.lines.end(),
                         [&](const TraceLine &line) { return slot == 0 || line.slot == slot; });
}

// SIGCONT, blocked in every thread from the start, is taken by sigwait().
void blockContinue(sigset_t &set)
{
    sigemptyset(&set);
    sigaddset(&set, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A blocked signal with its default action may be discarded; one with a
    // handler stays pending.
    signal(SIGCONT, [](int) {});
}

// Every thread of the process, the library's started after this, on the
// CPU this one runs on: the trace's writer runs only while the transmit
// thread does not, so it falls behind the catch-up after a stop.
void onOneCpu()
{
    const int current = sched_getcpu();
    if (current < 0)
        return;
    cpu_set_t cpu;
    CPU_ZERO(&cpu);
    CPU_SET(static_cast<size_t>(current), &cpu);
    sched_setaffinity(0, sizeof cpu, &cpu);
}

int drive(uint32_t count, Mode mode)
{
    sigset_t continued;
    if (mode == Mode::Restore) {
        blockContinue(continued);
        onOneCpu();
    }
    const uint8_t slots = mode == Mode::Restore ? 2 : Z4736_SLOTS;
    uint8_t handles[Z4736_SLOTS][kMessagesPerSlot] = {};
    for (uint8_t slot = 1; slot <= slots; ++slot) {
        if (openSlot(slot, k1000K) != Z4736_OK)
            return 2;
        for (uint8_t i = 0; i < kMessagesPerSlot; ++i) {
            const Msg msg{.id = static_cast<uint32_t>(0x100 + i), .length = 0, .period = 5, .count = count};
            if (addMessage(slot, msg, handles[slot - 1][i]) != Z4736_OK)
                return 3;
        }
    }
    for (uint8_t slot = 1; slot <= slots; ++slot)
        for (uint8_t h : handles[slot - 1])
            if (Z4736_EnableCyclicTxMsg(slot, h) != Z4736_OK)
                return 4;
    std::printf("sending\n");
    std::fflush(stdout);

    const char *path = std::getenv("Z4736_TRACE");
    uint8_t firstSlot = 1;
    long long sent = 0;
    if (mode == Mode::Restore) {
        int signal = 0;
        sigwait(&continued, &signal);
        const auto before = Clock::now();
        if (Z4736_RestoreZ4736(1) != Z4736_OK)
            return 5;
        g_after.restoreUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
        g_after.restoredLines = linesIn(path, 1);
        sent = g_after.restoredLines;
        firstSlot = 2;
    }
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    for (uint8_t slot = firstSlot; slot <= slots; ++slot)
        for (uint8_t h : handles[slot - 1])
            while (restOf(slot, h) != 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sent += static_cast<long long>(count) * (slots - firstSlot + 1) * kMessagesPerSlot;
    if (mode != Mode::Exit) {
        while (linesIn(path) < sent && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        restoreAllSlots();
    }
    g_after.sent = sent;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 64;
    const std::string mode = argv[2];
    const int status =
        drive(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)), mode == "exit"      ? Mode::Exit
                                                                         : mode == "restore" ? Mode::Restore
                                                                                             : Mode::Wait);
    std::fflush(stdout);
    g_after.mainReturned = Clock::now();
    return status;
}
