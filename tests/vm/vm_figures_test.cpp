// The VM test's timing figures, on the host: the README takes its figures
// from these lines, so the arithmetic is checked on stamps made up here.
#include "vm_figures.h"

#include <gtest/gtest.h>

using namespace vmtest;

namespace {

// Stamps at first + gap * i for i = 0..n-1.
std::vector<int64_t> evenly(int n, int64_t gapUs)
{
    std::vector<int64_t> stamps;
    for (int i = 0; i < n; ++i)
        stamps.push_back(1'700'000'000'000'000 + gapUs * i);
    return stamps;
}

// A frame every 1000 us, each late by 0 to 300 us, in a pattern that
// repeats every ten frames and reads the same backwards.
std::vector<int64_t> lateWakeUps()
{
    constexpr int64_t kLateUs[] = {0, 300, 100, 200, 50, 50, 200, 100, 300, 0};
    std::vector<int64_t> stamps;
    for (int i = 0; i < 100; ++i)
        stamps.push_back(1'700'000'000'000'000 + 1000 * i + kLateUs[i % 10]);
    return stamps;
}

std::vector<int64_t> shifted(std::vector<int64_t> offsetsUs)
{
    for (int64_t &t : offsetsUs)
        t += 1'700'000'000'000'000;
    return offsetsUs;
}

} // namespace

TEST(VmFigures, GridFiguresOfKnownStamps)
{
    struct Case {
        const char *what;
        std::vector<int64_t> stamps;
        Indexing indexing;
        int64_t slots;
        double driftPpm;
        double lateP50Us;
        double lateP99Us;
        double gapP99Us;
    };
    const Case cases[] = {
        {"frames on the grid", evenly(1001, 1000), Indexing::Ordinal, 1001, 0, 0, 0, 1000},
        {"each gap 1 us long drifts by 1000 ppm", evenly(1001, 1001), Indexing::Ordinal, 1001, 1000, 500, 990,
         1001},
        // The fit through (0, 0), (1000, 0), (2000, 1500), (3000, 1500).
        {"a sender that never skips is late from its late frame on", shifted({0, 1000, 3500, 4500}),
         Indexing::Ordinal, 4, 600000, 0, 1500, 2500},
        {"a skipped grid slot on a fixed grid is counted, not drift", shifted({0, 1000, 3000, 4000}),
         Indexing::FixedGrid, 5, 0, 0, 0, 2000},
        {"jitter inside a period stays on its grid slot", shifted({0, 1300, 2000, 3000}), Indexing::FixedGrid,
         4, 0, 0, 300, 1300},
        {"a frame late by more than half a period keeps its grid slot", shifted({0, 1000, 2600, 3000, 4000}),
         Indexing::FixedGrid, 5, 0, 0, 600, 1600},
        {"a first frame late by more than half a period leaves the grid where the others are",
         shifted({0, 450, 1450, 2450, 3450}), Indexing::FixedGrid, 5, 0, 0, 550, 1000},
        {"late wake-ups on a fixed grid are jitter, not drift", lateWakeUps(), Indexing::FixedGrid, 100, 0,
         100, 300, 1300},
    };
    for (const Case &c : cases) {
        const GridFigures g = gridFigures(c.stamps, 1000, c.indexing);
        EXPECT_EQ(g.frames, static_cast<int>(c.stamps.size())) << c.what;
        EXPECT_EQ(g.slots, c.slots) << c.what;
        EXPECT_NEAR(g.driftPpm, c.driftPpm, 0.01) << c.what;
        EXPECT_EQ(g.lateP50Us, c.lateP50Us) << c.what;
        EXPECT_EQ(g.lateP99Us, c.lateP99Us) << c.what;
        EXPECT_EQ(g.gapP99Us, c.gapP99Us) << c.what;
    }
}

TEST(VmFigures, FigureLineCarriesTheLabelsAndEveryKey)
{
    const std::string line =
        figureLine("sender=reference iface=vcan2", gridFigures(evenly(3, 1000), 1000, Indexing::Ordinal));
    EXPECT_EQ(line,
              "FIGURE sender=reference iface=vcan2 frames=3 slots=3 skipped=0 span_s=0.002 drift_ppm=0.0 "
              "late_p50_us=0 late_p99_us=0 gap_p50_us=1000 gap_p99_us=1000");
}

TEST(VmFigures, CountFigureLineSetsTheBusAgainstTheCount)
{
    EXPECT_EQ(countFigureLine("sender=reference iface=vcan3", 10, 10, evenly(5, 4000)),
              "FIGURE sender=reference iface=vcan3 count=10 on_bus=5 counted=10 counted_not_on_bus=5 "
              "bus_frames_per_s=250.0 span_s=0.016");
}

namespace {

// A 1 ms grid of 10,000 frames whose period runs driftPpm long, each late by
// a floor of 20 us, plus a tail up to 400 us that most frames carry (a
// fixed pseudo-random sequence), plus stepUs from the middle of the run on
// (the host's load changing).
std::vector<DueStamp> wakeUps(double driftPpm, double stepUs = 0)
{
    std::vector<DueStamp> frames;
    uint32_t random = 12345;
    for (int64_t k = 0; k < 10000; ++k) {
        random = random * 1103515245u + 12345u;
        const int64_t dueNs =
            5'000'000'000 + static_cast<int64_t>(static_cast<double>(k) * 1e6 * (1 + driftPpm / 1e6));
        const int64_t tailNs = (random >> 8) % 400'000 * ((random >> 4) % 4 != 0);
        const int64_t stepNs = k >= 5000 ? static_cast<int64_t>(stepUs * 1e3) : 0;
        frames.push_back({k, dueNs, dueNs + 20'000 + tailNs + stepNs});
    }
    return frames;
}

} // namespace

TEST(VmFigures, DriftIsFittedWithTheErrorTheLoadLeaves)
{
    struct Case {
        const char *what;
        std::vector<DueStamp> frames;
        double ppm;
        double within;
        bool beyondOnePpm;
    };
    const Case cases[] = {
        {"a grid on its period, whatever the wake-ups' tail", wakeUps(0), 0, 0.05, false},
        {"a period 5 ppm long", wakeUps(5), 5, 0.05, true},
        {"a period 0.8 ppm short", wakeUps(-0.8), -0.8, 0.05, false},
        {"a period 3 ppm long", wakeUps(3), 3, 0.05, true},
        // The floor steps up by 20 us half-way: the fit reads a drift, and
        // its standard error says how little that is to be trusted.
        {"a load that changes in the middle of the run", wakeUps(0, 20), 3, 0.5, false},
        {"a period 5 ppm long under that load", wakeUps(5, 20), 8, 0.5, true},
    };
    for (const Case &c : cases) {
        const DriftFit fit = fitDrift(c.frames, 1'000'000);
        EXPECT_EQ(fit.points, 100) << c.what;
        EXPECT_NEAR(fit.ppm, c.ppm, c.within) << c.what;
        EXPECT_EQ(driftBeyond(fit, 1.0), c.beyondOnePpm)
            << c.what << ": " << fit.ppm << " +- " << fit.standardErrorPpm << " ppm";
    }
}

TEST(VmFigures, LatenessIsTheStampMinusTheDueTime)
{
    const std::vector<DueStamp> frames = {
        {0, 1000, 1000}, {1, 2000, 2100}, {3, 4000, 4300}, {4, 5000, 5200}, {5, 6000, 6000}};
    const Lateness l = latenessOf(frames);
    EXPECT_EQ(l.p50Us, 0.1);
    EXPECT_EQ(l.p99Us, 0.3);
}
