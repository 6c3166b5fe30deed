/*
 * Picks quantiles by nearest rank, so each is a sample that really occurred and not an
 * interpolation; an empty series gives zeros.
 */
#include "bench_stats.h"

#include <algorithm>
#include <cmath>

namespace z4736bench {

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    // Ten values at q 0.99 give rank 10, index 9; q 0 gives rank 0, held at index 0.
    const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    const size_t index = std::min(values.size() - 1, rank > 0 ? rank - 1 : 0);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

Quantiles quantiles(const std::vector<double> &values)
{
    Quantiles q;
    q.p50 = quantile(values, 0.50);
    q.p99 = quantile(values, 0.99);
    q.max = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    return q;
}

} // namespace z4736bench
