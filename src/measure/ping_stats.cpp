#include "measure/ping_stats.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

double PingStats::pingMs() const {
    return _samples.empty() ? 0.0 : *std::min_element(_samples.begin(), _samples.end());
}

double PingStats::jitterMs() const {
    if (_samples.size() < 2) {
        return 0.0;
    }
    double sum = 0;
    for (size_t i = 1; i < _samples.size(); ++i) {
        sum += std::fabs(_samples[i] - _samples[i - 1]);
    }
    return sum / static_cast<double>(_samples.size() - 1);
}

std::optional<double> PingStats::measuredJitterMs() const {
    if (_samples.size() < 2) {
        return std::nullopt;
    }
    return jitterMs();
}

}  // namespace tarvik
