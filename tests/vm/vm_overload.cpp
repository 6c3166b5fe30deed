// The transmit thread given more than it can carry, in a process of its own
// whose seven slots are the seven interfaces vcan4 to vcan10 (the settings
// are read once per process): every slot five endless 8-byte messages at
// 0.5 ms, 70,000 frames a second, more than the emulated machine's thread
// can hand over. Each slot is a bus of its own, so each must get its share,
// whatever its number. Beside it, the thread's CPU per frame with the same
// five messages on one slot, and that of a bare loop of the test's own that
// writes a frame and reads its echo at each wake-up of a grid. Last, every
// slot behind a queue that is always full, beside the same slots sending
// what that queue carries.
#include "vm_api.h"
#include "vm_test.h"

#include "host/observe.h"

#include <linux/can.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vmtest {

namespace {

constexpr int kInterfaces = Z4736_SLOTS;
constexpr int kFirstInterface = 4; // vcan4 serves slot 1
// Counted in units of 100 µs: libraryFigure multiplies it by 100 to print 500 µs.
constexpr uint32_t kPeriod = 5;    // 0.5 ms
constexpr int kMessagesPerSlot = 5;
constexpr double kOneSlotMs = 4000;
constexpr double kAllSlotsMs = 8000;
constexpr double kBareLoopMs = 4000;
// Five messages every 500 µs make one frame per 100 µs, or 10,000 a second, so the bare loop and
// the single slot are asked for the same load.
constexpr int64_t kBareLoopPeriodNs = 100'000; // the one slot's five messages' rate

// Slots count from 1: slot 1 gives vcan4, slot 7 gives vcan10.
std::string interfaceOf(uint8_t slot) { return "vcan" + std::to_string(kFirstInterface + slot - 1); }

// A running count kept by the kernel, not a count for this test, so sendOn takes the difference of
// two readings. A file that can't be read gives 0.
uint64_t txPackets(const std::string &iface)
{
    std::ifstream in("/sys/class/net/" + iface + "/statistics/tx_packets");
    uint64_t n = 0;
    in >> n;
    return n;
}

int64_t clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The leading space lets the results be chained onto a figure line.
std::string perFrame(const char *key, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, " %s=%.1f", key, value);
    return text;
}

// A run whose socket could not be set up keeps these zeros; overloadRun tests frames before it
// divides by it or by seconds.
struct LoopRun {
    uint64_t frames = 0;
    int64_t cpuNs = 0;
    double seconds = 0;
};

// On a grid of kBareLoopPeriodNs: sleep to the due time, write the frame,
// read its echo; at the transmit thread's priority.
LoopRun bareLoop(const std::string &iface)
{
    LoopRun run;
    const int fd = ownFramesSocket(iface);
    if (fd < 0)
        return run;
    std::thread loop([&] {
        sched_param param{};
        param.sched_priority = z4736::observe::kTransmitPriority;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        can_frame frame{};
        frame.can_id = 0x610;
        frame.len = 8;
        std::fill_n(frame.data, 8, 0xB1);
        const int64_t startNs = clockNs(CLOCK_MONOTONIC);
        const int64_t cpuStartNs = clockNs(CLOCK_THREAD_CPUTIME_ID);
        const auto endNs = startNs + static_cast<int64_t>(kBareLoopMs * 1e6);
        for (int64_t dueNs = startNs; dueNs < endNs; dueNs += kBareLoopPeriodNs) {
            const timespec due{static_cast<time_t>(dueNs / 1'000'000'000),
                               static_cast<long>(dueNs % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
            }
            can_frame back{};
            if (write(fd, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame) &&
                read(fd, &back, sizeof back) == static_cast<ssize_t>(sizeof back))
                ++run.frames;
            // Behind by a period or more: on to the next grid slot after now.
            const int64_t nowNs = clockNs(CLOCK_MONOTONIC);
            if (nowNs - dueNs >= kBareLoopPeriodNs)
                dueNs += (nowNs - dueNs) / kBareLoopPeriodNs * kBareLoopPeriodNs;
        }
        run.cpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID) - cpuStartNs;
        run.seconds = static_cast<double>(clockNs(CLOCK_MONOTONIC) - startNs) / 1e9;
    });
    loop.join();
    close(fd);
    return run;
}

struct LibraryRun {
    std::vector<uint64_t> frames; // per slot
    int64_t cpuNs = 0;
    uint64_t wakeups = 0;
    uint64_t refused = 0; // frames the interfaces refused
    double seconds = 0;
    uint64_t total() const
    {
        uint64_t n = 0;
        for (const uint64_t f : frames)
            n += f;
        return n;
    }
};

// Slots 1 to `slots`, each with the five messages at `period`, for runMs.
LibraryRun sendOn(Checks &c, uint8_t slots, double runMs, uint32_t period = kPeriod)
{
    struct Case {
        const char *what;
        Msg msg;
    };
    const Case cases[kMessagesPerSlot] = {
        {"0x600", {.id = 0x600, .period = period}}, {"0x601", {.id = 0x601, .period = period}},
        {"0x602", {.id = 0x602, .period = period}}, {"0x603", {.id = 0x603, .period = period}},
        {"0x604", {.id = 0x604, .period = period}},
    };
    const std::string set = std::to_string(slots) + " slots: ";
    LibraryRun run;
    std::vector<std::vector<uint8_t>> handles(slots);
    for (uint8_t slot = 1; slot <= slots; ++slot) {
        c.code(openSlot(slot), Z4736_OK, set + interfaceOf(slot) + ": Init, HardwareReset, Config");
        for (const Case &k : cases) {
            uint8_t h = 0;
            c.code(addMessage(slot, k.msg, h), Z4736_OK, set + interfaceOf(slot) + ": Add " + k.what);
            handles[slot - 1u].push_back(h);
        }
    }
    std::vector<uint64_t> before;
    for (uint8_t slot = 1; slot <= slots; ++slot)
        before.push_back(txPackets(interfaceOf(slot)));
    const int64_t cpuBefore = z4736::observe::transmitThreadCpuNs();
    const uint64_t wakeupsBefore = z4736::observe::transmitWakeups();
    const double startMs = monoMs();
    for (uint8_t slot = 1; slot <= slots; ++slot)
        for (const uint8_t h : handles[slot - 1u])
            Z4736_EnableCyclicTxMsg(slot, h);
    sleepMs(runMs);
    for (uint8_t slot = 1; slot <= slots; ++slot)
        for (const uint8_t h : handles[slot - 1u])
            Z4736_DisableCyclicTxMsg(slot, h);
    run.seconds = (monoMs() - startMs) / 1e3;
    run.cpuNs = z4736::observe::transmitThreadCpuNs() - cpuBefore;
    run.wakeups = z4736::observe::transmitWakeups() - wakeupsBefore;
    sleepMs(50);
    for (uint8_t slot = 1; slot <= slots; ++slot) {
        run.refused += z4736::observe::interfaceCounts(slot).refused;
        run.frames.push_back(txPackets(interfaceOf(slot)) - before[slot - 1u]);
        c.code(Z4736_RestoreZ4736(slot), Z4736_OK, set + interfaceOf(slot) + ": Restore");
    }
    return run;
}

double cpuPerFrameUs(const LibraryRun &run)
{
    const auto total = static_cast<double>(run.total());
    return total > 0 ? static_cast<double>(run.cpuNs) / 1e3 / total : 0;
}

std::string libraryFigure(const LibraryRun &run, uint8_t slots, uint32_t period = kPeriod,
                          const std::string &what = "")
{
    const auto total = static_cast<double>(run.total());
    return "FIGURE sender=library" + what + " slots=" + std::to_string(slots) +
           " messages_per_slot=" + std::to_string(kMessagesPerSlot) +
           " period_us=" + std::to_string(period * 100) + " frames=" + std::to_string(run.total()) +
           perFrame("frames_per_s", total / run.seconds) +
           perFrame("wakeups_per_s", static_cast<double>(run.wakeups) / run.seconds) +
           perFrame("cpu_us_per_frame", cpuPerFrameUs(run)) +
           perFrame("thread_cpu_percent", static_cast<double>(run.cpuNs) / 1e7 / run.seconds);
}

void overloadRun(Checks &c)
{
    // Runs before the library opens slot 1, since both send on the same interface.
    const LoopRun bare = bareLoop(interfaceOf(1));
    c.check(bare.frames > 0, "bare loop: " + std::to_string(bare.frames) + " frames on " + interfaceOf(1));
    if (bare.frames > 0)
        c.figure("FIGURE sender=bare_loop iface=" + interfaceOf(1) + " period_us=" +
                 std::to_string(kBareLoopPeriodNs / 1000) + " frames=" + std::to_string(bare.frames) +
                 perFrame("frames_per_s", static_cast<double>(bare.frames) / bare.seconds) +
                 perFrame("cpu_us_per_frame",
                          static_cast<double>(bare.cpuNs) / 1e3 / static_cast<double>(bare.frames)));

    const LibraryRun one = sendOn(c, 1, kOneSlotMs);
    c.figure(libraryFigure(one, 1));

    const LibraryRun all = sendOn(c, kInterfaces, kAllSlotsMs);
    c.figure(libraryFigure(all, kInterfaces));
    const uint64_t most = *std::max_element(all.frames.begin(), all.frames.end());
    const uint64_t least = *std::min_element(all.frames.begin(), all.frames.end());
    std::string counts;
    for (size_t i = 0; i < all.frames.size(); ++i)
        counts += " " + interfaceOf(static_cast<uint8_t>(i + 1)) + "=" + std::to_string(all.frames[i]);
    c.note("overload: frames per interface in " + std::to_string(static_cast<int>(kAllSlotsMs / 1000)) +
           " s:" + counts);
    // With no frames at all the share is 0, so the check below fails and nothing is divided by
    // zero. A least of 68,000 against a most of 80,000 gives 85 % and just passes; the comparison
    // uses the unrounded share.
    const double share = most > 0 ? 100.0 * static_cast<double>(least) / static_cast<double>(most) : 0;
    char text[160];
    std::snprintf(
        text, sizeof text,
        "overload: the interface that carried least carried %.1f %% of the busiest one's %llu frames "
        "(at least 85 %%)",
        share, static_cast<unsigned long long>(most));
    c.check(share >= 85, text);
    c.figure("FIGURE sender=library slots=7 fairness least_frames=" + std::to_string(least) +
             " most_frames=" + std::to_string(most) + perFrame("least_share_percent", share));
}

// Every slot behind a 50 kbit/s tbf with a queue of three frames (some 390
// frames a second), its five messages at 0.5 ms: the queue is always full.
// Beside it, the same slots unthrottled at about the rate the tbf carries,
// five messages at 12.5 ms. A slot waits for room after a refusal rather
// than offering a frame at every grid slot, so a frame costs the thread
// about as much in both.
void fullQueueRun(Checks &c)
{
    constexpr uint32_t kCarriedPeriod = 125; // 12.5 ms: 400 frames a second per slot
    bool shaped = true;
    for (uint8_t slot = 1; slot <= kInterfaces; ++slot)
        shaped = tc("qdisc replace dev " + interfaceOf(slot) + " root tbf rate 50kbit burst 32 limit 48") &&
                 shaped;
    c.check(shaped, "full queue: vcan4 to vcan10 behind a 50 kbit/s tbf with a queue of three frames");
    const LibraryRun full = sendOn(c, kInterfaces, kAllSlotsMs);
    for (uint8_t slot = 1; slot <= kInterfaces; ++slot)
        tc("qdisc del dev " + interfaceOf(slot) + " root");
    const LibraryRun carried = sendOn(c, kInterfaces, kAllSlotsMs, kCarriedPeriod);
    c.figure(libraryFigure(full, kInterfaces, kPeriod, " queue=full") +
             " refused=" + std::to_string(full.refused));
    c.figure(libraryFigure(carried, kInterfaces, kCarriedPeriod, " queue=unthrottled"));
    const double ratio = cpuPerFrameUs(carried) > 0 ? cpuPerFrameUs(full) / cpuPerFrameUs(carried) : 0;
    c.figure("FIGURE sender=library full_queue_cpu_per_frame_ratio" + perFrame("ratio", ratio));
    // Offering a frame at every grid slot costs ten times as much and more.
    char text[160];
    std::snprintf(text, sizeof text,
                  "full queue: a carried frame costs %.2f times a frame of the unthrottled slots (at most 3)",
                  ratio);
    c.check(full.total() > 0 && ratio > 0 && ratio <= 3, text);
}

} // namespace

int overloadMain(const std::string &resultPath)
{
    for (uint8_t slot = 1; slot <= kInterfaces; ++slot)
        setenv(("Z4736_SLOT" + std::to_string(slot)).c_str(), interfaceOf(slot).c_str(), 1);
    unsetenv("Z4736_TRACE");
    Checks checks;
    overloadRun(checks);
    fullQueueRun(checks);
    return checks.printTo(resultPath);
}

void overloadFigures(Context &ctx) { runInChild(ctx, {"--overload"}, "overload"); }

} // namespace vmtest
