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
// Restore's own time), restored_lines (slot 1's lines in the file right
// after it) and restore_at_us (the wall-clock time the Restore began), and
// slot 1's lines in the file at the end as slot1_written. Its "sent" counts
// slot 1's frames as slot1_written. "restore-busy" does the same with all
// seven slots sending, the other six on.
//
// "exit-at-once" returns from main as soon as it is continued, every count
// having run out during the stop, so that the stop's lines still wait.
//
// "configure N" sends on slots 1 and 2 only and, as soon as it is
// continued, configures slot 1 again N times at the same rate (a change of
// the module that changes no frame) while its lines wait, then goes on as
// "wait".
//
// "wait-on-one-cpu" is "wait" with the threads on one CPU, as follows.
//
// "restore" and "configure" run all their threads on one CPU, the
// library's started after this: the trace's writer runs only while the
// transmit thread does not, so it falls behind the catch-up after a stop.
// "restore-busy" and "exit-at-once" leave the threads on every CPU, where
// the writer keeps up with the transmit thread, and "restore-busy" restores
// 5 ms after it is continued, once the transmit thread has begun to catch
// up. Every mode that takes SIGCONT also prints ref_wait_us: how long a
// 100 ms wait of its own took right after the stop (after the Restore, or
// after the exit), the machine's own lateness at that moment.
//
// usage: z4736_trace_stop_helper COUNT MODE [N]
//   MODE: wait, wait-on-one-cpu, exit, restore, restore-busy, exit-at-once or configure
#include "driver_calls.h"
#include "trace_lines.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>

namespace {

using namespace z4736test;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kMessagesPerSlot = 5;
constexpr uint8_t k1000K = 8;

enum class Mode { Wait, WaitOnOneCpu, Exit, Restore, RestoreBusy, ExitAtOnce, Configure };

// Lines (or pcapng packets) in the file; with a slot, only that slot's.
long long linesIn(const char *path, int slot = 0);
// How long a 100 ms wait on a condition variable takes now, in microseconds.
long long referenceWaitUs();

// Runs last: after the library's statics are gone.
struct AfterTeardown {
    long long sent = -1;
    Clock::time_point mainReturned{};
    long long restoreUs = -1;
    long long restoredLines = -1;
    long long restoreAtUs = -1;
    long long refWaitUs = -1;
    bool refAfterExit = false;

    ~AfterTeardown()
    {
        if (sent < 0)
            return;
        int error = 0;
        const long long lost = static_cast<long long>(z4736_trace_lost(&error));
        const auto exitUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - mainReturned).count();
        if (refAfterExit)
            refWaitUs = referenceWaitUs();
        // Slot 1's lines, all written by now, are the frames it sent before
        // its Restore.
        if (restoredLines >= 0) {
            const long long slot1 = linesIn(std::getenv("Z4736_TRACE"), 1);
            std::printf("slot1_written=%lld\n", slot1);
            sent += slot1;
        }
        std::printf("sent=%lld\nexit_us=%lld\nwritten=%lld\nlost=%lld\nlost_errno=%d\n", sent,
                    static_cast<long long>(exitUs), linesIn(std::getenv("Z4736_TRACE")), lost, error);
        if (restoredLines >= 0)
            std::printf("restore_us=%lld\nrestored_lines=%lld\nrestore_at_us=%lld\n", restoreUs,
                        restoredLines, restoreAtUs);
        if (refWaitUs >= 0)
            std::printf("ref_wait_us=%lld\n", refWaitUs);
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

long long referenceWaitUs()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    const auto before = Clock::now();
    never.wait_until(lock, before + std::chrono::milliseconds(100), [] { return false; });
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
}

long long wallMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int drive(uint32_t count, Mode mode, int changes)
{
    const bool continued = mode != Mode::Wait && mode != Mode::WaitOnOneCpu && mode != Mode::Exit;
    const bool restores = mode == Mode::Restore || mode == Mode::RestoreBusy;
    sigset_t continueSet;
    if (continued)
        blockContinue(continueSet);
    if (mode == Mode::WaitOnOneCpu || mode == Mode::Restore || mode == Mode::Configure)
        onOneCpu();
    const uint8_t slots = mode == Mode::Restore || mode == Mode::Configure ? 2 : Z4736_SLOTS;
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
    if (continued) {
        int signal = 0;
        sigwait(&continueSet, &signal);
    }
    if (restores) {
        // Once the transmit thread has begun to catch up.
        if (mode == Mode::RestoreBusy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        g_after.restoreAtUs = wallMicros();
        const auto before = Clock::now();
        if (Z4736_RestoreZ4736(1) != Z4736_OK)
            return 5;
        g_after.restoreUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
        g_after.restoredLines = linesIn(path, 1);
        firstSlot = 2;
    }
    for (int i = 0; i < changes; ++i)
        if (Z4736_ConfigWithoutStruct(1, 0, 0xFFFFFFFFu, k1000K, 0, 0) != Z4736_OK)
            return 6;
    if (mode == Mode::ExitAtOnce)
        g_after.refAfterExit = true;
    else if (continued)
        g_after.refWaitUs = referenceWaitUs();
    const long long sent = static_cast<long long>(count) * (slots - firstSlot + 1) * kMessagesPerSlot;
    if (mode == Mode::ExitAtOnce) {
        g_after.sent = sent;
        return 0;
    }
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    for (uint8_t slot = firstSlot; slot <= slots; ++slot)
        for (uint8_t h : handles[slot - 1])
            while (restOf(slot, h) != 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (mode != Mode::Exit) {
        // Slot 1's lines, after a Restore, are all of its lines there will be.
        auto allWritten = [&] {
            return linesIn(path) - (restores ? linesIn(path, 1) : 0) +
                       static_cast<long long>(z4736_trace_lost(nullptr)) >=
                   sent;
        };
        while (!allWritten() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        restoreAllSlots();
    }
    g_after.sent = sent;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    struct Named {
        const char *name;
        Mode mode;
    };
    constexpr Named kModes[] = {{"wait", Mode::Wait},
                                {"wait-on-one-cpu", Mode::WaitOnOneCpu},
                                {"exit", Mode::Exit},
                                {"restore", Mode::Restore},
                                {"restore-busy", Mode::RestoreBusy},
                                {"exit-at-once", Mode::ExitAtOnce},
                                {"configure", Mode::Configure}};
    const Named *named = nullptr;
    for (const Named &n : kModes)
        if (std::string(argv[2]) == n.name)
            named = &n;
    if (!named)
        return 64;
    const int changes = argc > 3 ? std::atoi(argv[3]) : 0;
    const int status = drive(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)), named->mode, changes);
    std::fflush(stdout);
    g_after.mainReturned = Clock::now();
    return status;
}
