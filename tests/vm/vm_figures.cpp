#include "vm_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vmtest {

namespace {

// Nearest-rank percentile of a sorted, non-empty list.
double percentile(const std::vector<double> &sorted, double p)
{
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// Each frame's grid slot (see Indexing).
std::vector<int64_t> slotsOf(const std::vector<int64_t> &stampsUs, int64_t periodUs, Indexing indexing)
{
    std::vector<int64_t> slots(stampsUs.size());
    for (size_t i = 0; i < stampsUs.size(); ++i) {
        if (indexing == Indexing::Ordinal) {
            slots[i] = static_cast<int64_t>(i);
            continue;
        }
        const int64_t nearest = (stampsUs[i] - stampsUs.front() + periodUs / 2) / periodUs;
        if (i == 0 || nearest > slots[i - 1]) {
            slots[i] = nearest;
        } else if (nearest == slots[i - 1] && i >= 2 && slots[i - 2] < slots[i - 1] - 1) {
            --slots[i - 1];
            slots[i] = nearest;
        } else {
            slots[i] = slots[i - 1] + 1;
        }
    }
    return slots;
}

// Least-squares slope of y against x.
double slope(const std::vector<double> &x, const std::vector<double> &y)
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
    return sxx > 0 ? sxy / sxx : 0;
}

} // namespace

GridFigures gridFigures(const std::vector<int64_t> &stampsUs, int64_t periodUs, Indexing indexing)
{
    GridFigures g;
    g.frames = static_cast<int>(stampsUs.size());
    if (stampsUs.size() < 2 || periodUs <= 0)
        return g;
    const std::vector<int64_t> slots = slotsOf(stampsUs, periodUs, indexing);
    std::vector<double> late;
    std::vector<double> gaps;
    for (size_t i = 0; i < stampsUs.size(); ++i) {
        late.push_back(static_cast<double>(stampsUs[i] - stampsUs.front() - slots[i] * periodUs));
        if (i > 0)
            gaps.push_back(static_cast<double>(stampsUs[i] - stampsUs[i - 1]));
    }
    // The least lateness of each tenth: the wake-ups' jitter left out.
    const size_t windows = std::min<size_t>(10, stampsUs.size());
    std::vector<double> dueUs;
    std::vector<double> leastLate;
    for (size_t w = 0; w < windows; ++w) {
        const size_t begin = w * stampsUs.size() / windows;
        const size_t end = (w + 1) * stampsUs.size() / windows;
        const size_t least =
            static_cast<size_t>(std::min_element(late.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 late.begin() + static_cast<std::ptrdiff_t>(end)) -
                                late.begin());
        dueUs.push_back(static_cast<double>(slots[least] * periodUs));
        leastLate.push_back(late[least]);
    }
    g.slots = slots.back() + 1;
    g.spanS = static_cast<double>(stampsUs.back() - stampsUs.front()) / 1e6;
    g.driftPpm = slope(dueUs, leastLate) * 1e6;
    std::sort(late.begin(), late.end());
    std::sort(gaps.begin(), gaps.end());
    g.lateP50Us = percentile(late, 50);
    g.lateP99Us = percentile(late, 99);
    g.gapP50Us = percentile(gaps, 50);
    g.gapP99Us = percentile(gaps, 99);
    return g;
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
    return "FIGURE " + labels + text;
}

} // namespace vmtest
