#pragma once

#include <optional>
#include <vector>

namespace tarvik {

// Which round trips the jitter is taken over.
enum class JitterRule {
    // Every sample: a watch over a long session, where each spike is what is being watched for.
    everySample,
    // A speed test's few pings, leaving out lone spikes: at most one sample in five that stands
    // more than 1 ms, and more than four spreads (1.4826 × the median absolute deviation), above
    // the median. A browser, or a busy computer, now and then answers a ping late by milliseconds
    // on a quiet link; a link whose round trips vary does so more often than that, and then every
    // sample counts. The browser page applies the same rule.
    withoutLoneSpikes,
};

// Ping and jitter of a list of round-trip samples (ms) that its owner keeps appending to; every
// read-out reflects the list as it is at that moment.
class PingStats {
public:
    explicit PingStats(const std::vector<double>& samples,
                       JitterRule rule = JitterRule::everySample)
        : _samples(samples), _rule(rule) {}

    // The smallest sample; 0 without samples.
    double pingMs() const;
    // Mean absolute difference of successive samples (those the rule keeps, in their order); 0
    // with fewer than two.
    double jitterMs() const;
    // The jitter, or none while fewer than two samples make it unmeasured.
    std::optional<double> measuredJitterMs() const;

private:
    const std::vector<double>& _samples;
    const JitterRule _rule;
};

// The samples `withoutLoneSpikes` keeps, in their order.
std::vector<double> withoutLoneSpikes(const std::vector<double>& samples);

}  // namespace tarvik
