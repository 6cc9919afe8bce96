#pragma once

#include <optional>

namespace tarvik {

// Counts and round-trip figures over the samples of the window.
struct PingSummary {
    int sent = 0;
    int answered = 0;
    int lost = 0;  // left and got no answer: timed out, or answered "unreachable" by the network
    int errors = 0;
    std::optional<double> minMs;
    std::optional<double> meanMs;
    std::optional<double> maxMs;
    std::optional<double> jitterMs;  // absent with fewer than two times
    // lost × 100 ÷ (lost + answered); absent when both are 0. Errors never count.
    std::optional<double> lossPercent;

    bool operator==(const PingSummary&) const = default;
};

}  // namespace tarvik
