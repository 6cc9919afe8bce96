#include "measure/ping_stats.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double meanSuccessiveDifference(const std::vector<double>& samples) {
    if (samples.size() < 2) {
        return 0.0;
    }
    double sum = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        sum += std::fabs(samples[i] - samples[i - 1]);
    }
    return sum / static_cast<double>(samples.size() - 1);
}

}  // namespace

std::vector<double> withoutLoneSpikes(const std::vector<double>& samples) {
    const size_t mostLeftOut = samples.size() / 5;
    if (mostLeftOut == 0) {
        return samples;
    }
    const double middle = median(samples);
    std::vector<double> deviations;
    deviations.reserve(samples.size());
    for (const double sample : samples) {
        deviations.push_back(std::fabs(sample - middle));
    }
    const double spread = 1.4826 * median(std::move(deviations));
    const double limit = middle + std::max(1.0, 4 * spread);
    std::vector<double> kept;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(kept),
                 [limit](double sample) { return sample <= limit; });
    return samples.size() - kept.size() <= mostLeftOut ? kept : samples;
}

double PingStats::pingMs() const {
    return _samples.empty() ? 0.0 : *std::min_element(_samples.begin(), _samples.end());
}

double PingStats::jitterMs() const {
    return meanSuccessiveDifference(
        _rule == JitterRule::withoutLoneSpikes ? withoutLoneSpikes(_samples) : _samples);
}

std::optional<double> PingStats::measuredJitterMs() const {
    if (_samples.size() < 2) {
        return std::nullopt;
    }
    return jitterMs();
}

}  // namespace tarvik
