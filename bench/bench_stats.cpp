#include "bench_stats.h"

#include <algorithm>
#include <cmath>

namespace z4736bench {

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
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
    q.p999 = quantile(values, 0.999);
    q.max = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    return q;
}

double slope(const std::vector<double> &x, const std::vector<double> &y)
{
    const size_t n = std::min(x.size(), y.size());
    if (n < 2)
        return 0;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    // Centred sums keep the precision of nanosecond times over many seconds.
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0;
}

} // namespace z4736bench
