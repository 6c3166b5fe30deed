// Figures of a series of samples.
#pragma once

#include <vector>

namespace z4736bench {

// The q-quantile (0..1) of values, nearest rank; 0 for none. Sorts a copy.
double quantile(std::vector<double> values, double q);

struct Quantiles {
    double p50 = 0, p99 = 0, max = 0;
};
Quantiles quantiles(const std::vector<double> &values);

} // namespace z4736bench
