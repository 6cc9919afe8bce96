#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// Turns a running byte count into Mbit/s. Bytes within the ramp-up after the first chunk are not
// counted (TCP is still opening its window), and the rate is scaled by the protocol overhead
// that payload bytes do not show.
class ThroughputMeter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ThroughputMeter(std::chrono::milliseconds rampUp = std::chrono::milliseconds(1500),
                             double overheadFactor = 1.04,
                             Clock clock = std::chrono::steady_clock::now);

    void addBytes(qint64 n);
    // Counted bits per microsecond up to now, scaled: 0 until something was counted.
    double mbps() const;
    // The same over the interval that ends at `end` instead of now: what was counted, over the
    // time up to the moment the measuring window closed.
    double mbpsUntil(std::chrono::steady_clock::time_point end) const;

private:
    Clock _clock;
    std::chrono::milliseconds _rampUp;
    double _overheadFactor;
    std::optional<std::chrono::steady_clock::time_point> _firstSampleAt;
    std::optional<std::chrono::steady_clock::time_point> _countingSince;
    qint64 _countedBytes = 0;
};

}  // namespace tarvik
