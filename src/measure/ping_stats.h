#pragma once

#include <optional>
#include <vector>

namespace tarvik {

// Ping and jitter of a list of round-trip samples (ms) that its owner keeps appending to; every
// read-out reflects the list as it is at that moment.
class PingStats {
public:
    explicit PingStats(const std::vector<double>& samples) : _samples(samples) {}

    // The smallest sample; 0 without samples.
    double pingMs() const;
    // Mean absolute difference of successive samples; 0 with fewer than two.
    double jitterMs() const;
    // The jitter, or none while fewer than two samples make it unmeasured.
    std::optional<double> measuredJitterMs() const;

private:
    const std::vector<double>& _samples;
};

}  // namespace tarvik
