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

} // namespace

GridFigures gridFigures(const std::vector<int64_t> &stampsUs, int64_t periodUs, Indexing indexing)
{
    GridFigures g;
    g.frames = static_cast<int>(stampsUs.size());
    if (stampsUs.size() < 2 || periodUs <= 0)
        return g;
    const int64_t first = stampsUs.front();
    std::vector<double> late;
    std::vector<double> gaps;
    int64_t slot = 0;
    for (size_t i = 0; i < stampsUs.size(); ++i) {
        const int64_t sinceFirst = stampsUs[i] - first;
        if (indexing == Indexing::Ordinal)
            slot = static_cast<int64_t>(i);
        else
            slot = std::max<int64_t>(slot + (i > 0), (sinceFirst + periodUs / 2) / periodUs);
        late.push_back(static_cast<double>(sinceFirst - slot * periodUs));
        if (i > 0)
            gaps.push_back(static_cast<double>(stampsUs[i] - stampsUs[i - 1]));
    }
    const int64_t span = stampsUs.back() - first;
    g.slots = slot + 1;
    g.spanS = static_cast<double>(span) / 1e6;
    g.driftPpm = (static_cast<double>(span) / static_cast<double>(slot * periodUs) - 1.0) * 1e6;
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
