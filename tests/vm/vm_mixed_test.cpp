// A mapped slot and a simulated slot in one process: each sends its own
// frames, one on vcan0 and one on its simulated bus, and both go into the
// one trace file, also while the mapped slot's next frame is far away.
#include "observed_frames.h"
#include "vm_api.h"
#include "vm_test.h"

#include "host/observe.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

namespace vmtest {

void checkTraceMatchesBus(Context &ctx, const std::string &slotName, const std::vector<LoggedFrame> &bus,
                          const std::function<bool(const LoggedFrame &)> &ours, const std::string &what)
{
    std::vector<std::pair<int64_t, std::string>> onBus;
    std::vector<std::pair<int64_t, std::string>> traced;
    for (const LoggedFrame &f : bus)
        if (ours(f))
            onBus.emplace_back(f.micros, f.frame);
    for (const LoggedFrame &f : readLog(ctx.tracePath))
        if (f.source == slotName && ours(f))
            traced.emplace_back(f.micros, f.frame);
    size_t same = 0;
    while (same < onBus.size() && same < traced.size() && onBus[same] == traced[same])
        ++same;
    std::string text = what + ": the trace's " + std::to_string(traced.size()) + " lines of " + slotName +
                       " are the " + std::to_string(onBus.size()) +
                       " frames on the bus, with candump's stamps";
    if (same < onBus.size() || same < traced.size())
        text += " (they part at line " + std::to_string(same + 1) + ")";
    ctx.checks.check(onBus.size() == traced.size() && same == onBus.size(), text);
}

namespace {

// A thread of the test's own, just below the transmit thread's priority,
// that wakes every millisecond on a grid while it lives and keeps its worst
// lateness: how long the emulated machine itself was held up meanwhile,
// whatever the library does.
class StallProbe {
public:
    StallProbe()
        : thread_([this] {
              sched_param param{};
              param.sched_priority = z4736::observe::kTransmitPriority - 1;
              pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
              timespec due{};
              clock_gettime(CLOCK_MONOTONIC, &due);
              while (!stop_.load()) {
                  due.tv_nsec += 1'000'000;
                  if (due.tv_nsec >= 1'000'000'000) {
                      due.tv_nsec -= 1'000'000'000;
                      ++due.tv_sec;
                  }
                  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
                  }
                  timespec now{};
                  clock_gettime(CLOCK_MONOTONIC, &now);
                  const int64_t lateNs =
                      (now.tv_sec - due.tv_sec) * 1'000'000'000 + (now.tv_nsec - due.tv_nsec);
                  worstNs_.store(std::max(worstNs_.load(), lateNs));
              }
          })
    {
    }
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;
    ~StallProbe() { stop(); }

    // Stops the probe; its worst lateness in microseconds.
    double stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        return static_cast<double>(worstNs_.load()) / 1e3;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> worstNs_{0};
    std::thread thread_;
};

// The same counted message on the mapped slot 1 and the simulated slot 2.
// How late slot 1's frames were handed over is noted beside the probe's
// worst lateness: when the emulated machine is held up, both are late.
void sameMessageOnBothKinds(Context &ctx)
{
    Checks &c = ctx.checks;
    const Msg m{.id = 0x555, .length = 2, .data = {0xAA, 0xBB}, .period = 100, .count = 4};
    uint8_t mapped = 0;
    uint8_t simulated = 0;
    c.code(addMessage(kVcan0, m, mapped), Z4736_OK, "mixed: Add 0x555 count 4 on slot 1 (vcan0)");
    c.code(addMessage(kSimulated, m, simulated), Z4736_OK, "mixed: Add 0x555 count 4 on slot 2 (simulated)");
    z4736test::ObservedFrames observed;
    StallProbe probe;
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, mapped), Z4736_OK, "mixed: Enable on slot 1");
    c.code(Z4736_EnableCyclicTxMsg(kSimulated, simulated), Z4736_OK, "mixed: Enable on slot 2");
    bool bothDone = false;
    for (const double end = monoMs() + 5000; !bothDone && monoMs() < end; sleepMs(10))
        bothDone = restOf(kVcan0, mapped) == 0 && restOf(kSimulated, simulated) == 0;
    const double stallUs = probe.stop();
    c.check(bothDone, "mixed: both rest counts fall to 0");
    sleepMs(50);
    c.check(restOf(kVcan0, mapped) == 0 && restOf(kSimulated, simulated) == 0, "mixed: and stay 0");
    std::string frames;
    for (const z4736::observe::SentFrame &f : observed.of(0x555)) {
        if (f.slot != kVcan0)
            continue;
        char text[96];
        std::snprintf(text, sizeof text, " [grid slot %lld: handed over %.0f us late, back %.0f us later]",
                      static_cast<long long>(f.gridSlot), static_cast<double>(f.startNs - f.dueNs) / 1e3,
                      static_cast<double>(f.endNs - f.startNs) / 1e3);
        frames += text;
    }
    char probeText[96];
    std::snprintf(probeText, sizeof probeText, "; a 1 ms probe thread was %.0f us late at worst", stallUs);
    c.note("mixed: slot 1's frames" + frames + probeText);

    // Restore writes the simulated slot's trace out completely.
    c.code(Z4736_RestoreZ4736(kSimulated), Z4736_OK, "mixed: Restore slot 2");
    c.check(restOf(kVcan0, mapped) == 0, "mixed: slot 1 is untouched by slot 2's Restore");
    int traced = 0;
    int other = 0;
    for (const LoggedFrame &f : readLog(ctx.tracePath)) {
        if (f.source == "slot2" && f.frame == "555#AABB")
            ++traced;
        else if (f.source == "slot2")
            ++other;
    }
    c.check(traced == 4,
            "mixed: trace has " + std::to_string(traced) + " frames 555#AABB of slot2, expected 4");
    c.check(other == 0, "mixed: trace has " + std::to_string(other) + " other lines of slot2, expected 0");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, mapped), Z4736_OK, "mixed: Delete on slot 1");
    ctx.bus.push_back(
        {"mixed: the mapped slot's frames, none of the simulated slot's", "555#AABB", 4, 4, 10, 0});
}

// Slot 1's next frame is 5 s away when the simulated slot 2 is enabled: the
// thread, asleep until then, is woken, and the simulated frames reach the
// trace file well before slot 2's Restore (which would write them out).
void simulatedBesideSleepingSlot(Context &ctx)
{
    Checks &c = ctx.checks;
    struct Case {
        const char *what;
        uint8_t slot;
        Msg msg;
    };
    const Case cases[] = {
        {"slot 1 (vcan0): 0x5A0 endless every 5 s",
         kVcan0,
         {.id = 0x5A0, .length = 1, .data = {0x5A}, .period = 50000}},
        {"slot 2 (simulated): 0x5A1 count 20 every 1 ms",
         kSimulated,
         {.id = 0x5A1, .length = 1, .data = {0xA1}, .period = 10, .count = 20}},
    };
    c.code(openSlot(kSimulated), Z4736_OK, "asleep: simulated slot 2: Init, HardwareReset, Config");
    uint8_t handles[2] = {};
    for (size_t i = 0; i < 2; ++i)
        c.code(addMessage(cases[i].slot, cases[i].msg, handles[i]), Z4736_OK,
               std::string("asleep: Add ") + cases[i].what);
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, handles[0]), Z4736_OK, "asleep: Enable on slot 1");
    sleepMs(200);
    c.code(Z4736_EnableCyclicTxMsg(kSimulated, handles[1]), Z4736_OK,
           "asleep: Enable on slot 2, 200 ms later");
    const double enabledMs = monoMs();
    int traced = 0;
    double tracedMs = -1;
    for (const double end = enabledMs + 2000; tracedMs < 0 && monoMs() < end; sleepMs(10)) {
        traced = 0;
        for (const LoggedFrame &f : readLog(ctx.tracePath))
            traced += f.source == "slot2" && f.frame == "5A1#A1";
        if (traced == 20)
            tracedMs = monoMs() - enabledMs;
    }
    // The trace promises its lines within 100 ms; emulation on a loaded
    // host is given ten times that.
    c.check(tracedMs >= 0 && tracedMs < 1000,
            "asleep: the trace file holds " + std::to_string(traced) + " of slot 2's 20 frames " +
                std::to_string(static_cast<int>(tracedMs)) +
                " ms after its Enable, before its Restore (within 1000 ms)");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, handles[0]), Z4736_OK, "asleep: Delete on slot 1");
    c.code(Z4736_RestoreZ4736(kSimulated), Z4736_OK, "asleep: Restore slot 2");
    ctx.bus.push_back({"asleep: the first frame of slot 1's 5 s message", "5A0#5A", 1, 1, 0, 0});
}

} // namespace

void mixedTests(Context &ctx)
{
    ctx.checks.code(openSlot(kSimulated), Z4736_OK, "simulated slot 2: Init, HardwareReset, Config");
    sameMessageOnBothKinds(ctx);
    simulatedBesideSleepingSlot(ctx);
}

} // namespace vmtest
