/*
 * Turns the time stamps of one cyclic frame into lateness, gaps and drift, and formats such
 * figures as text. gridFigures has only stamps, so slotsOf first works out each frame's slot and
 * the grid's origin, and the lateness follows from both. fitDrift and latenessOf are given slots
 * and due times and skip that step. Both drift figures are slopes from fitLine in time per time,
 * scaled to ppm. Frames must come in ascending order, since the first and last entries are taken
 * as the ends of the run.
 */
#include "vm_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vmtest {

namespace {

// Nearest-rank percentile of a sorted, non-empty list.
double percentile(const std::vector<double> &sorted, double p)
{
    // Ranks count from 1: p50 of five values is rank ceil(2.5) = 3, index 2. The clamp keeps rank
    // 0 and any rounding past the end inside the list.
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// Rounds towards minus infinity where C++ division truncates: -200 / 1000 gives -1, not 0. slotsOf
// needs this for a first frame that lies before the usual phase.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Where in the period, after the first stamp, most frames come: the lower
// edge of the fullest of a hundred bins.
int64_t usualPhase(const std::vector<int64_t> &stampsUs, int64_t periodUs)
{
    // Ascending stamps keep the remainder non-negative and the bin within 0 to 99. With a period
    // of 1000, a phase of 450 falls in bin 45 and comes back as 450.
    std::vector<int> bins(100);
    for (const int64_t t : stampsUs)
        ++bins[static_cast<size_t>((t - stampsUs.front()) % periodUs * 100 / periodUs)];
    // max_element returns the first maximum, so a tie goes to the earliest phase.
    const auto fullest = static_cast<int64_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
    return fullest * periodUs / 100;
}

// Each frame's grid slot, counted from the first frame's, and the due time
// of grid slot 0 (see Indexing).
std::vector<int64_t> slotsOf(const std::vector<int64_t> &stampsUs, int64_t periodUs, Indexing indexing,
                             int64_t &originUs)
{
    std::vector<int64_t> slots(stampsUs.size());
    originUs = stampsUs.front();
    if (indexing == Indexing::Ordinal) {
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i] = static_cast<int64_t>(i);
        return slots;
    }
    // A frame is late for its grid slot by up to three quarters of a period, or
    // early by up to a quarter (the jitter around the usual frames).
    originUs += usualPhase(stampsUs, periodUs);
    for (size_t i = 0; i < stampsUs.size(); ++i) {
        // Adding a quarter period before flooring makes the window run from a quarter early to
        // three quarters late. At period 1000 and origin 0, stamp 2600 gives 2850 / 1000 = slot 2.
        const int64_t own = floorDiv(stampsUs[i] - originUs + periodUs / 4, periodUs);
        if (i == 0 || own > slots[i - 1]) {
            // Stamps 0, 1000, 2800, 3000 at period 1000 first give slots 0, 1, 3, 3. Slot 2 is
            // free, so 2800 moves back to it and 3000 keeps slot 3.
            slots[i] = own;
        } else if (own == slots[i - 1] && i >= 2 && slots[i - 2] < slots[i - 1] - 1) {
            --slots[i - 1];
            slots[i] = own;
        } else {
            // With no free slot before it, the frame takes the next one, so slots strictly
            // increase and the skipped count cannot go negative.
            slots[i] = slots[i - 1] + 1;
        }
    }
    // Renumbers so that the first frame has slot 0, and moves the origin by the same amount so
    // that no lateness changes. Stamps 0, 450, 1450 with usual phase 450 get slots -1, 0, 1; these
    // become 0, 1, 2 with the origin at -550, so the first frame is 550 late.
    const int64_t first = slots.front();
    for (int64_t &slot : slots)
        slot -= first;
    originUs += first * periodUs;
    return slots;
}

struct Line {
    double slope = 0;
    // Its standard error from the residuals, widened by their correlation
    // from one point to the next (as for noise that follows an AR(1)
    // process): residuals that move together, as a load that changes for a
    // while makes them, tell less than as many independent ones.
    double slopeError = 0;
};

// Least-squares line of y against x.
Line fitLine(const std::vector<double> &x, const std::vector<double> &y)
{
    const auto n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / n;
        my += y[i] / n;
    }
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    Line line;
    // No points, or all at the same x, leave the slope undefined; the line stays at zero.
    if (sxx <= 0)
        return line;
    line.slope = sxy / sxx;
    // The error divides by n - 2, so two points, which any line fits exactly, leave it at 0.
    if (x.size() > 2) {
        std::vector<double> r(x.size());
        double ssr = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            r[i] = y[i] - my - line.slope * (x[i] - mx);
            ssr += r[i] * r[i];
        }
        double lagged = 0;
        for (size_t i = 1; i < r.size(); ++i)
            lagged += r[i - 1] * r[i];
        // The lag-one correlation of the residuals. Negative values count as 0, so the error is
        // never narrowed, and the cap at 0.9 keeps 1 - rho from reaching zero; a rho of 0.5 widens
        // the error by sqrt(3).
        const double rho = ssr > 0 ? std::clamp(lagged / ssr, 0.0, 0.9) : 0.0;
        line.slopeError = std::sqrt(ssr / (n - 2) / sxx * (1 + rho) / (1 - rho));
    }
    return line;
}

double slope(const std::vector<double> &x, const std::vector<double> &y) { return fitLine(x, y).slope; }

} // namespace

GridFigures gridFigures(const std::vector<int64_t> &stampsUs, int64_t periodUs, Indexing indexing)
{
    GridFigures g;
    g.frames = static_cast<int>(stampsUs.size());
    if (stampsUs.size() < 2 || periodUs <= 0)
        return g;
    int64_t originUs = 0;
    const std::vector<int64_t> slots = slotsOf(stampsUs, periodUs, indexing, originUs);
    std::vector<double> late;
    std::vector<double> gaps;
    for (size_t i = 0; i < stampsUs.size(); ++i) {
        late.push_back(static_cast<double>(stampsUs[i] - originUs - slots[i] * periodUs));
        if (i > 0)
            gaps.push_back(static_cast<double>(stampsUs[i] - stampsUs[i - 1]));
    }
    // On a fixed grid all but the earliest quarter of the frames carry the
    // wake-ups' jitter, which changes with the host's load; a sender that
    // never skips carries its lateness on.
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    // Frames equal to the limit are kept too, so more than a quarter may remain. Lateness 0, 300,
    // 0, 0 gives a limit of 0 and keeps three frames.
    const double tail = indexing == Indexing::FixedGrid ? percentile(sorted, 25) : sorted.back();
    std::vector<double> dueUs;
    std::vector<double> coreLate;
    for (size_t i = 0; i < late.size(); ++i) {
        if (late[i] <= tail) {
            dueUs.push_back(static_cast<double>(slots[i] * periodUs));
            coreLate.push_back(late[i]);
        }
    }
    // Uses late, still in time order, not the sorted copy. At least ten frames are needed so that
    // no tenth is empty, which percentile could not take; 25 frames split into runs of two and
    // three.
    for (size_t w = 0; w < 10 && stampsUs.size() >= 10; ++w) {
        std::vector<double> tenth(late.begin() + static_cast<std::ptrdiff_t>(w * late.size() / 10),
                                  late.begin() + static_cast<std::ptrdiff_t>((w + 1) * late.size() / 10));
        std::sort(tenth.begin(), tenth.end());
        g.tenthsLateP50Us.push_back(percentile(tenth, 50));
    }
    g.slots = slots.back() + 1;
    g.spanS = static_cast<double>(stampsUs.back() - stampsUs.front()) / 1e6;
    g.driftPpm = slope(dueUs, coreLate) * 1e6;
    std::sort(gaps.begin(), gaps.end());
    g.lateP50Us = percentile(sorted, 50);
    g.lateP99Us = percentile(sorted, 99);
    g.gapP50Us = percentile(gaps, 50);
    g.gapP99Us = percentile(gaps, 99);
    return g;
}

DriftFit fitDrift(const std::vector<DueStamp> &frames, int64_t periodNs, int windows)
{
    DriftFit fit;
    if (frames.size() < 2 || periodNs <= 0 || windows < 3)
        return fit;
    const DueStamp &first = frames.front();
    // Only the first frame's due time anchors the grid. Later ones are not read, so a sender whose
    // own due times run 5 ppm long shows up as 5 ppm of drift.
    const int64_t originNs = first.dueNs - first.gridSlot * periodNs;
    const int64_t lastSlot = frames.back().gridSlot;
    // Counting both end slots keeps the last frame's fraction below 1: with 10,000 slots and 100
    // windows, offset 9999 falls in window 99. The min below guards against rounding.
    const double span = static_cast<double>(lastSlot - first.gridSlot + 1);
    std::vector<double> x(static_cast<size_t>(windows), 0);
    std::vector<double> floor(static_cast<size_t>(windows), 0);
    std::vector<bool> seen(static_cast<size_t>(windows), false);
    for (const DueStamp &f : frames) {
        const double late = static_cast<double>(f.stampNs - originNs - f.gridSlot * periodNs);
        const auto w = std::min<size_t>(
            static_cast<size_t>(static_cast<double>(f.gridSlot - first.gridSlot) / span * windows),
            static_cast<size_t>(windows - 1));
        if (!seen[w] || late < floor[w]) {
            seen[w] = true;
            floor[w] = late;
            // The point sits at the slot of the frame that was least late, not at the middle of
            // its window.
            x[w] = static_cast<double>(f.gridSlot * periodNs);
        }
    }
    std::vector<double> xs;
    std::vector<double> ys;
    for (size_t w = 0; w < seen.size(); ++w) {
        // Windows without a frame are left out, as their initial zeros would pull on the fit.
        if (seen[w]) {
            xs.push_back(x[w]);
            ys.push_back(floor[w]);
            fit.floorUs.push_back(floor[w] / 1e3);
        }
    }
    const Line line = fitLine(xs, ys);
    fit.ppm = line.slope * 1e6;
    fit.standardErrorPpm = line.slopeError * 1e6;
    fit.points = static_cast<int>(xs.size());
    return fit;
}

bool driftBeyond(const DriftFit &fit, double limitPpm)
{
    // The sign of the drift is ignored. At 3 ppm against a limit of 1, the excess of 2 counts only
    // if the standard error is below about 0.67.
    return std::fabs(fit.ppm) - limitPpm > 3 * fit.standardErrorPpm;
}

Lateness latenessOf(const std::vector<DueStamp> &frames)
{
    Lateness l;
    if (frames.empty())
        return l;
    std::vector<double> late;
    // Measured against each frame's own due time, so unlike in fitDrift a period that runs long
    // does not show here.
    for (const DueStamp &f : frames)
        late.push_back(static_cast<double>(f.stampNs - f.dueNs) / 1e3);
    std::sort(late.begin(), late.end());
    l.p50Us = percentile(late, 50);
    l.p99Us = percentile(late, 99);
    return l;
}

std::string figureLine(const std::string &labels, const GridFigures &g)
{
    char text[320];
    std::snprintf(
        text, sizeof text,
        " frames=%d slots=%lld skipped=%lld span_s=%.3f drift_ppm=%.1f late_p50_us=%.0f late_p99_us=%.0f"
        " gap_p50_us=%.0f gap_p99_us=%.0f",
        g.frames, static_cast<long long>(g.slots), static_cast<long long>(g.slots - g.frames), g.spanS,
        g.driftPpm, g.lateP50Us, g.lateP99Us, g.gapP50Us, g.gapP99Us);
    // The labels are joined outside the fixed buffer, so their length cannot cut off the figures.
    return "FIGURE " + labels + text;
}

std::string countFigureLine(const std::string &labels, uint32_t count, uint32_t counted,
                            const std::vector<int64_t> &stampsUs)
{
    const auto onBus = static_cast<long long>(stampsUs.size());
    // One frame spans no time, so span and rate stay 0. Otherwise n frames make n - 1 gaps: five
    // frames over 0.016 s are 4 / 0.016 = 250 per second.
    const double spanS = onBus > 1 ? static_cast<double>(stampsUs.back() - stampsUs.front()) / 1e6 : 0;
    char text[200];
    std::snprintf(
        text, sizeof text,
        " count=%u on_bus=%lld counted=%u counted_not_on_bus=%lld bus_frames_per_s=%.1f span_s=%.3f", count,
        onBus, counted, static_cast<long long>(counted) - onBus,
        spanS > 0 ? static_cast<double>(onBus - 1) / spanS : 0.0, spanS);
    return "FIGURE " + labels + text;
}

} // namespace vmtest
