// What the SocketCAN interface changes in the library's timing, as candump
// and the observation hook see it: the grid of a 1 ms message on vcan2 (set
// beside the broadcast manager's in vm_reference.cpp), a counted message on
// vcan3 slowed down below its rate, Disable while a frame waits in vcan3's
// queue, and frames that vcan3 keeps, then drops as it goes down and up.
#include "observed_frames.h"
#include "vm_api.h"
#include "vm_figures.h"
#include "vm_test.h"

#include "host/observe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace vmtest {

namespace {

std::vector<int64_t> stampsOf(const std::vector<LoggedFrame> &log, const std::string &frame)
{
    std::vector<int64_t> stamps;
    for (const LoggedFrame &f : log)
        if (f.frame == frame)
            stamps.push_back(f.micros);
    return stamps;
}

// Frames of this text on iface stamped after `after` and before `before`.
int countAfter(const std::vector<LoggedFrame> &log, const std::string &frame, double after,
               double before = 1e300, const std::string &iface = kSlowIface)
{
    int n = 0;
    for (const LoggedFrame &f : log)
        n += f.source == iface && f.frame == frame && f.time > after && f.time < before;
    return n;
}

// Starts candump on iface into log, then opens the slot; false when either
// fails.
bool recordAndOpen(Checks &c, const Context &ctx, Candump &candump, const std::string &iface,
                   const std::string &log, uint8_t slot, const std::string &what)
{
    return c.check(candump.start(ctx.candump, iface, log), what + ": candump records " + iface) &&
           c.code(openSlot(slot), Z4736_OK,
                  what + ": slot " + std::to_string(slot) + ": Init, HardwareReset, Config");
}

// An endless 1 ms message for 30 s: the library's grid, from candump's
// stamps and the observation hook's due times. It is on a fixed grid
// whatever the wake-ups' latency, so its drift is 0 within what the
// measurement can tell.
void grid(Context &ctx)
{
    Checks &c = ctx.checks;
    const std::string log = ctx.workDir + "/library-" + std::string(kGridIface) + ".log";
    Candump candump;
    if (!recordAndOpen(c, ctx, candump, kGridIface, log, kGridSlot, "grid"))
        return;
    // A fresh socket's first frames, before the library's.
    FirstFrames fresh = freshSocketFirstFrames(kGridIface, 0x1F0);
    fresh.askedFirstUs = freshSocketFirstFrames(kGridIface, 0x1EF, true).firstUs;
    const Msg m{.id = 0x1F1, .data = {'L', 'I', 'B', 'R', 'A', 'R', 'Y', '.'}, .period = kPeriodUs / 100};
    uint8_t h = 0;
    c.code(addMessage(kGridSlot, m, h), Z4736_OK, "grid: Add 0x1F1 endless every 1 ms");
    z4736test::ObservedFrames observed;
    const uint64_t wakeupsBefore = z4736::observe::transmitWakeups();
    const int64_t cpuBefore = z4736::observe::transmitThreadCpuNs();
    const double enabledMs = monoMs();
    c.code(Z4736_EnableCyclicTxMsg(kGridSlot, h), Z4736_OK, "grid: Enable");
    sleepMs(kDriftRunMs);
    c.code(Z4736_DisableCyclicTxMsg(kGridSlot, h), Z4736_OK, "grid: Disable");
    const double runS = (monoMs() - enabledMs) / 1e3;
    const double wakeupsPerS = static_cast<double>(z4736::observe::transmitWakeups() - wakeupsBefore) / runS;
    const double cpuPercent =
        static_cast<double>(z4736::observe::transmitThreadCpuNs() - cpuBefore) / 1e7 / runS;
    sleepMs(50);
    candump.stop();
    c.code(Z4736_RestoreZ4736(kGridSlot), Z4736_OK, "grid: Restore");

    const std::vector<LoggedFrame> frames = readLog(log);
    const std::vector<int64_t> stamps = stampsOf(frames, "1F1#4C4942524152592E");
    std::vector<DueStamp> counted;
    std::vector<double> handOverUs;
    for (const z4736::observe::SentFrame &f : observed.of(0x1F1)) {
        counted.push_back({f.gridSlot, f.dueNs, f.endNs});
        handOverUs.push_back(static_cast<double>(f.startNs - f.dueNs) / 1e3);
    }
    c.figure(firstFrameFigure(kGridIface, observed.of(0x1F1), fresh));
    // A loaded host holds the emulated machine up for more than a period
    // now and then, and each time a grid slot or more is skipped (up to 12 %
    // of them in a run with four busy loops on the host); a sender that
    // lost half of them would be at fault.
    const auto slots = static_cast<size_t>(kDriftRunMs * 1000 / kPeriodUs);
    if (!c.check(stamps.size() >= slots / 2 && counted.size() == stamps.size(),
                 "grid: " + std::to_string(stamps.size()) + " frames in " + std::to_string(slots) +
                     " grid slots on vcan2 (at least half), " + std::to_string(counted.size()) + " counted"))
        return;
    // The figures of the bus against the grid of the library's due times:
    // lateness is each frame's stamp minus its due time.
    GridFigures g = gridFigures(stamps, kPeriodUs, Indexing::FixedGrid);
    const Lateness late = latenessOf(counted);
    const DriftFit drift = fitDrift(counted, kPeriodUs * 1000);
    g.lateP50Us = late.p50Us;
    g.lateP99Us = late.p99Us;
    g.driftPpm = drift.ppm;
    std::sort(handOverUs.begin(), handOverUs.end());
    char thread[200];
    std::snprintf(thread, sizeof thread,
                  " drift_se_ppm=%.2f handover_late_p50_us=%.0f handover_late_p99_us=%.0f wakeups_per_s=%.0f "
                  "thread_cpu_percent=%.1f",
                  drift.standardErrorPpm, handOverUs[handOverUs.size() / 2],
                  handOverUs[handOverUs.size() * 99 / 100], wakeupsPerS, cpuPercent);
    c.figure(figureLine("sender=library iface=vcan2 period_us=" + std::to_string(kPeriodUs), g) + thread);
    std::string tenths;
    for (const double t : g.tenthsLateP50Us)
        tenths += " " + std::to_string(static_cast<int>(t));
    c.note("grid: median lateness of each tenth of the run against the usual phase (us):" + tenths);
    std::string fits;
    for (const int windows : {10, 20, 50, 100, 200, 500}) {
        const DriftFit f = fitDrift(counted, kPeriodUs * 1000, windows);
        char one[64];
        std::snprintf(one, sizeof one, " %d: %.2f+-%.2f", windows, f.ppm, f.standardErrorPpm);
        fits += one;
    }
    c.note("grid: drift (ppm) fitted over spans:" + fits);
    std::string floors;
    for (const double f : drift.floorUs)
        floors += " " + std::to_string(static_cast<int>(f));
    c.note("grid: least lateness of each span (us):" + floors);
    char text[200];
    std::snprintf(text, sizeof text,
                  "grid: drift %.2f +- %.2f ppm (the least late frame of each of %d spans): not beyond 1 ppm "
                  "by more than three standard errors",
                  drift.ppm, drift.standardErrorPpm, drift.points);
    c.check(!driftBeyond(drift, 1.0), text);
    checkTraceMatchesBus(
        ctx, "slot5", frames, [](const LoggedFrame &f) { return f.frame == "1F1#4C4942524152592E"; }, "grid");
}

// Count kSlowCount every 1 ms on vcan3, which passes a quarter of that: the
// bus carries exactly the count, the rest falls only as frames come back,
// and the grid slots that came due while a frame waited are skipped.
void slowCounted(Context &ctx)
{
    Checks &c = ctx.checks;
    const std::string frame = "1F2#534C4F5753454E44"; // "SLOWSEND"
    std::ifstream echo("/sys/module/vcan/parameters/echo");
    std::string echoing;
    c.check(std::getline(echo, echoing) && echoing == "Y", "vcan echoes a frame when it is sent (echo=1)");
    c.check(slowDown(kSlowIface, kSlowFramesPerSecond),
            "tc: vcan3 passes " + std::to_string(kSlowFramesPerSecond) + " frames/s (tbf)");
    const std::string log = ctx.workDir + "/library-" + std::string(kSlowIface) + ".log";
    Candump candump;
    if (!recordAndOpen(c, ctx, candump, kSlowIface, log, kSlowSlot, "slow"))
        return;
    const Msg m{.id = 0x1F2,
                .data = {'S', 'L', 'O', 'W', 'S', 'E', 'N', 'D'},
                .period = kPeriodUs / 100,
                .count = kSlowCount};
    uint8_t h = 0;
    c.code(addMessage(kSlowSlot, m, h), Z4736_OK, "slow: Add 0x1F2 count " + std::to_string(kSlowCount));

    struct Sample {
        int64_t monoNs; // after the read
        uint32_t rest;
    };
    std::vector<Sample> samples;
    samples.reserve(8192);
    z4736test::ObservedFrames counted; // the frames the library counted
    c.code(Z4736_EnableCyclicTxMsg(kSlowSlot, h), Z4736_OK, "slow: Enable");
    for (const double end = monoMs() + 15000; monoMs() < end && samples.size() < samples.capacity();
         sleepMs(1)) {
        const uint32_t rest = restOf(kSlowSlot, h);
        samples.push_back({static_cast<int64_t>(monoMs() * 1e6), rest});
        if (rest == 0)
            break;
    }
    sleepMs(100);
    candump.stop();
    const z4736::observe::InterfaceCounts counts = z4736::observe::interfaceCounts(kSlowSlot);
    c.code(Z4736_RestoreZ4736(kSlowSlot), Z4736_OK, "slow: Restore");

    const std::vector<LoggedFrame> frames = readLog(log);
    const std::vector<int64_t> stamps = stampsOf(frames, frame);
    const std::vector<z4736::observe::SentFrame> echoes = counted.of(0x1F2);
    c.check(!samples.empty() && samples.back().rest == 0, "slow: the rest falls to 0");
    c.check(stamps.size() == kSlowCount, "slow: " + std::to_string(stamps.size()) +
                                             " frames on vcan3, expected " + std::to_string(kSlowCount));
    c.check(echoes.size() == kSlowCount,
            "slow: " + std::to_string(echoes.size()) + " frames counted as they came back");
    // No read counts a frame that had not come back by then.
    size_t early = 0;
    size_t back = 0;
    for (const Sample &s : samples) {
        while (back < echoes.size() && echoes[back].endNs <= s.monoNs)
            ++back;
        early += kSlowCount - s.rest > back;
    }
    c.check(early == 0, "slow: " + std::to_string(early) + " of " + std::to_string(samples.size()) +
                            " rest reads counted a frame before it came back");
    const int64_t slots = echoes.empty() ? 0 : echoes.back().gridSlot + 1;
    c.check(slots > 2 * static_cast<int64_t>(kSlowCount),
            "slow: " + std::to_string(slots - static_cast<int64_t>(echoes.size())) + " of " +
                std::to_string(slots) + " grid slots skipped while a frame waited");
    c.figure(countFigureLine("sender=library iface=vcan3 shaper=tbf shaper_frames_per_s=" +
                                 std::to_string(kSlowFramesPerSecond) +
                                 " period_us=" + std::to_string(kPeriodUs),
                             kSlowCount, static_cast<uint32_t>(echoes.size()), stamps) +
             " slots=" + std::to_string(slots) +
             " skipped=" + std::to_string(slots - static_cast<int64_t>(echoes.size())) +
             " refused=" + std::to_string(counts.refused) + " lost=" + std::to_string(counts.lost));
    checkTraceMatchesBus(
        ctx, "slot6", frames, [](const LoggedFrame &f) { return f.frame == "1F2#534C4F5753454E44"; }, "slow");
}

// Disable or Delete while the message's frame is held in vcan3's queue
// (tbf lets four frames through, then holds the fifth): that frame reaches
// the bus once tbf lets it go, after the call returned, and none after it;
// its echo, which comes back after the call, is in the trace.
void stopWhileQueued(Context &ctx)
{
    struct Case {
        const char *what;
        Msg msg;
        const char *frame;
        int32_t (*stop)(uint8_t slot, uint8_t handle);
    };
    const Case cases[] = {
        {"disable",
         {.id = 0x1F3, .length = 3, .data = {'O', 'F', 'F'}, .period = 10},
         "1F3#4F4646",
         Z4736_DisableCyclicTxMsg},
        {"delete",
         {.id = 0x1F5, .length = 3, .data = {'D', 'E', 'L'}, .period = 10},
         "1F5#44454C",
         Z4736_DeleteCyclicTxMsg},
    };
    for (const Case &k : cases) {
        Checks &c = ctx.checks;
        const std::string what = k.what;
        const std::string log = ctx.workDir + "/library-" + what + ".log";
        // A fresh queue (a replace of tbf by tbf changes it and keeps what
        // it holds).
        tc("qdisc del dev vcan3 root");
        c.check(tc("qdisc add dev vcan3 root tbf rate 8bit burst 64 limit 128"),
                "tc: vcan3 passes a few frames, then holds the next");
        Candump candump;
        if (!recordAndOpen(c, ctx, candump, kSlowIface, log, kSlowSlot, what))
            return;
        uint8_t h = 0;
        c.code(addMessage(kSlowSlot, k.msg, h), Z4736_OK, what + ": Add " + k.frame + " endless every 1 ms");
        c.code(Z4736_EnableCyclicTxMsg(kSlowSlot, h), Z4736_OK, what + ": Enable");
        sleepMs(300);
        c.code(k.stop(kSlowSlot, h), Z4736_OK, what + " while a frame is held");
        const double stopped = wallNow();
        // A change of rate keeps the queue; a frame of the test's own then
        // makes tbf look at it again, and the held frame goes out.
        c.check(tc("qdisc change dev vcan3 root tbf rate 32000bit burst 64 limit 128") &&
                    sendRawFrame(kSlowIface, 0x7F6, "KICK"),
                "tc: vcan3 lets the held frame go");
        sleepMs(200);
        candump.stop();
        c.code(Z4736_RestoreZ4736(kSlowSlot), Z4736_OK, what + ": Restore");
        tc("qdisc del dev vcan3 root");
        const std::vector<LoggedFrame> frames = readLog(log);
        const int before = countAfter(frames, k.frame, 0, stopped);
        const int after = countAfter(frames, k.frame, stopped);
        c.check(before >= 1, what + ": " + std::to_string(before) + " frames on the bus before the call");
        c.check(after == 1, what + ": " + std::to_string(after) +
                                " frames on the bus after the call returned, expected the one held");
        checkTraceMatchesBus(
            ctx, "slot6", frames, [&k](const LoggedFrame &f) { return f.frame == k.frame; }, what);
    }
}

// vcan3 made to keep its frames (tbf lets four through, then one every
// 16 s): a frame not given back within Z4736_ECHO_WAIT_MS frees its message
// without counting, once a second. Set down, the interface drops what it
// holds and the library hears of it at once; nothing is counted while it is
// down, and the thread does not spin. Up again (at 250 frames/s), sending
// goes on, and the bus carries exactly the count.
void keptAndDropped(Context &ctx)
{
    Checks &c = ctx.checks;
    const std::string frame = "1F4#4B455054"; // "KEPT"
    const std::string log = ctx.workDir + "/library-kept.log";
    c.check(tc("qdisc replace dev vcan3 root tbf rate 8bit burst 64 limit 128"),
            "tc: vcan3 passes four frames, then one every 16 s");
    Candump candump;
    if (!recordAndOpen(c, ctx, candump, "any", log, kSlowSlot, "kept"))
        return;
    const Msg m{.id = 0x1F4, .length = 4, .data = {'K', 'E', 'P', 'T'}, .period = 20, .count = 10};
    uint8_t h = 0;
    c.code(addMessage(kSlowSlot, m, h), Z4736_OK, "kept: Add 0x1F4 count 10 every 2 ms");
    c.code(Z4736_EnableCyclicTxMsg(kSlowSlot, h), Z4736_OK, "kept: Enable");
    // Frames 1 to 4 pass; 5 is kept, given up at 1 s, 6 at 2 s; 7 is kept.
    sleepMs(2300);
    const uint32_t restKept = restOf(kSlowSlot, h);
    const uint64_t lostKept = z4736::observe::interfaceCounts(kSlowSlot).lost;
    c.check(restKept == 6,
            "kept: rest " + std::to_string(restKept) + ", expected 6: the four frames that passed");
    c.check(lostKept == 2, "kept: " + std::to_string(lostKept) +
                               " frames not given back within a second freed the message, expected 2");

    c.check(ip("link set vcan3 down"), "ip: vcan3 down, holding a frame");
    const double down = wallNow();
    bool dropped = false;
    for (const double end = monoMs() + 500; !dropped && monoMs() < end; sleepMs(5))
        dropped = z4736::observe::interfaceCounts(kSlowSlot).lost == 3;
    c.check(dropped, "kept: the frame vcan3 held is given up as it goes down");
    const int64_t cpuBefore = z4736::observe::transmitThreadCpuNs();
    const double t0 = monoMs();
    sleepMs(300);
    const double cpuPercent =
        static_cast<double>(z4736::observe::transmitThreadCpuNs() - cpuBefore) / 1e4 / (monoMs() - t0);
    const uint32_t restDown = restOf(kSlowSlot, h);
    c.check(restDown == 6, "kept: rest " + std::to_string(restDown) + " while down: nothing counted");
    char text[96];
    std::snprintf(text, sizeof text, "kept: the transmit thread used %.1f %% of a core while down",
                  cpuPercent);
    c.check(cpuPercent >= 0 && cpuPercent < 50, text);

    c.check(slowDown(kSlowIface, kSlowFramesPerSecond), "tc: vcan3 passes 250 frames/s again");
    const double up = wallNow();
    c.check(ip("link set vcan3 up"), "ip: vcan3 up again");
    const bool finished = waitFinished(kSlowSlot, h);
    sleepMs(100);
    candump.stop();
    const z4736::observe::InterfaceCounts counts = z4736::observe::interfaceCounts(kSlowSlot);
    c.code(Z4736_RestoreZ4736(kSlowSlot), Z4736_OK, "kept: Restore");

    const std::vector<LoggedFrame> frames = readLog(log);
    c.check(finished, "kept: the rest falls to 0 once vcan3 is up again");
    const int onBus = countAfter(frames, frame, 0);
    c.check(onBus == 10,
            "kept: " + std::to_string(onBus) + " frames on vcan3, expected 10 (none of those dropped)");
    c.check(countAfter(frames, frame, down, up) == 0, "kept: no frame while vcan3 was down");
    c.check(countAfter(frames, frame, up) == 6,
            "kept: sending went on after vcan3 came up: " + std::to_string(countAfter(frames, frame, up)) +
                " frames, expected 6");
    c.note("kept: " + std::to_string(counts.lost) + " frames freed their message, " +
           std::to_string(counts.refused) + " refused (grid slots while vcan3 was down)");
}

} // namespace

void timingFigures(Context &ctx)
{
    grid(ctx);
    slowCounted(ctx);
    stopWhileQueued(ctx);
    keptAndDropped(ctx);
}

} // namespace vmtest
