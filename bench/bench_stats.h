// Figures of a series of samples.
#pragma once

#include <cstdint>
#include <vector>

namespace z4736bench {

// The q-quantile (0..1) of values, nearest rank; 0 for none. Sorts a copy.
double quantile(std::vector<double> values, double q);

struct Quantiles {
    double p50 = 0, p99 = 0, p999 = 0, max = 0;
};
Quantiles quantiles(const std::vector<double> &values);

// Least-squares slope of y against x.
double slope(const std::vector<double> &x, const std::vector<double> &y);

} // namespace z4736bench
