// The simulated bus through the library's C functions: four message sets,
// each sent for a while (10 s, or the seconds given as the first argument).
// Prints, as markdown, per module the offered and the carried load, per
// message the frames, the grid slots skipped and how long frames waited for the
// bus, and overall the transmit thread's wake-ups and CPU, the cost of a
// remaining-count query, the age of the snapshot it computes from, and how
// long after its end a frame reaches the trace. Measures, never judges: the
// exit status says only whether the runs could be made.
//
// usage: z4736_bench [seconds] [trace-file]
#include "bus_scenario.h"
#include "clocks.h"

#include <cstdio>
#include <cstdlib>
#include <sched.h>

using namespace z4736bench;

namespace {

const char *policyName(int policy)
{
    return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_OTHER ? "SCHED_OTHER" : "?";
}

const char *baudName(uint8_t code)
{
    constexpr const char *kNames[] = {"10K", "20K", "50K", "125K", "250K", "500K", "800K", "1000K"};
    return code >= 1 && code <= 8 ? kNames[code - 1] : "?";
}

void printMessages(const ModuleFigures &m)
{
    std::printf("| message | period | grid slots | frames | skipped | wait for the bus p50 / p99 / max (us) "
                "| longest wait, with one still waiting at the end (us) |\n|---|---|---|---|---|---|---|\n");
    for (const MessageFigures &f : m.messages) {
        std::printf("| 0x%X | %.1f ms | %lld | %lld | %lld | ", f.id,
                    static_cast<double>(z4736::period2ns(f.period)) / 1e6,
                    static_cast<long long>(f.gridSlots), static_cast<long long>(f.frames),
                    static_cast<long long>(f.skipped()));
        if (f.frames > 0)
            std::printf("%.1f / %.1f / %.1f", f.waitUs.p50, f.waitUs.p99, f.waitUs.max);
        else
            std::printf("never on the bus");
        std::printf(" | %.1f |\n", f.maxWaitUs);
    }
}

void print(const Scenario &s, const ScenarioFigures &f)
{
    std::printf("\n### %s at %s, %.1f s, transmit thread %s\n\n", s.name, baudName(s.baudCode), f.seconds,
                policyName(f.policy));
    std::printf("| slot | offered load | carried load | frames | skipped | longest wait (us) |\n"
                "|---|---|---|---|---|---|\n");
    for (const ModuleFigures &m : f.modules) {
        long long frames = 0, skipped = 0;
        double longest = 0;
        for (const MessageFigures &x : m.messages) {
            frames += x.frames;
            skipped += x.skipped();
            longest = std::max(longest, x.maxWaitUs);
        }
        std::printf("| %d | %.2f %% | %.2f %% | %lld | %lld | %.1f |\n", m.slot, 100 * m.offered,
                    100 * m.carried, frames, skipped, longest);
    }
    std::printf("\n");
    printMessages(f.modules.front());
    std::printf("\n| overall | figure |\n|---|---|\n");
    std::printf("| transmit thread | %.0f wake-ups/s, %.3f %% of one core |\n", f.wakeupsPerSecond,
                f.transmitCpuPercent);
    std::printf("| all threads of the library | %.3f %% of one core |\n", f.libraryCpuPercent);
    std::printf("| remaining-count query, mean / p99 of 1000-call batches | %.0f / %.0f ns |\n",
                f.queryMeanNs, f.queryP99Ns);
    std::printf(
        "| age of the published snapshot a query computes from, p50 / p99 / max | %.0f / %.0f / %.0f us |\n",
        f.snapshotAgeUs.p50, f.snapshotAgeUs.p99, f.snapshotAgeUs.max);
    std::printf("| a frame's end to its hand-on to the trace, p50 / p99 / max | %.0f / %.0f / %.0f us |\n",
                f.handOnUs.p50, f.handOnUs.p99, f.handOnUs.max);
    std::printf("| frames off the grid (due != start + k x period) | %lld |\n",
                static_cast<long long>(f.offGrid));
    if (f.notRecorded > 0)
        std::printf("| frames not recorded (storage full) | %llu |\n",
                    static_cast<unsigned long long>(f.notRecorded));
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds] [trace-file]\n", argv[0]);
        return 2;
    }
    if (argc > 2)
        setenv("Z4736_TRACE", argv[2], 1);
    else
        unsetenv("Z4736_TRACE");

    const std::vector<uint32_t> reference = {5, 10, 20, 50, 100};
    const std::vector<uint32_t> fiveFast = {5, 5, 5, 5, 5};
    const Scenario scenarios[] = {
        {"Reference set", 8, 1, reference},
        {"Reference set", 4, 1, reference},
        {"Five messages at 0.5 ms", 8, 1, fiveFast},
        {"Seven slots of five messages at 0.5 ms", 8, 7, fiveFast},
    };
    std::printf("Each message 11-bit, 8 bytes 01 23 45 67 89 AB CD EF, ids 0x100 up; the reference set "
                "at 0.5, 1, 2, 5 and 10 ms. Remaining-count queries in every other second.\n");
    bool ok = true;
    for (const Scenario &s : scenarios) {
        const ScenarioFigures f = runScenario(s, seconds);
        if (!f.ok) {
            std::fprintf(stderr, "%s: setup failed\n", s.name);
            ok = false;
            continue;
        }
        print(s, f);
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
