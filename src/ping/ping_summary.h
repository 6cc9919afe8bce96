#pragma once

#include <optional>

namespace tarvik {

// Counts and round-trip figures over the samples of the window.
struct PingSummary {
    int sent = 0;
    int answered = 0;
    int timeouts = 0;
    int errors = 0;
    std::optional<double> minMs;
    std::optional<double> meanMs;
    std::optional<double> maxMs;
    std::optional<double> jitterMs;  // absent with fewer than two times
    // timeouts × 100 ÷ (timeouts + answered); absent when both are 0. Errors never count.
    std::optional<double> lossPercent;

    bool operator==(const PingSummary&) const = default;
};

}  // namespace tarvik
