#include "measure/throughput_meter.h"

namespace tarvik {

ThroughputMeter::ThroughputMeter(std::chrono::milliseconds rampUp, double overheadFactor,
                                 Clock clock)
    : _clock(std::move(clock)), _rampUp(rampUp), _overheadFactor(overheadFactor) {}

void ThroughputMeter::addBytes(qint64 n) {
    const auto now = _clock();
    if (!_firstSampleAt) {
        _firstSampleAt = now;
    }
    if (now - *_firstSampleAt < _rampUp) {
        return;
    }
    if (!_countingSince) {
        _countingSince = now;
    }
    _countedBytes += n;
}

double ThroughputMeter::mbps() const {
    return mbpsUntil(_clock());
}

double ThroughputMeter::mbpsUntil(std::chrono::steady_clock::time_point end) const {
    if (!_countingSince) {
        return 0;
    }
    const auto elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(end - *_countingSince).count();
    if (elapsedUs <= 0) {
        return 0;
    }
    return static_cast<double>(_countedBytes) * 8.0 / static_cast<double>(elapsedUs) *
           _overheadFactor;
}

}  // namespace tarvik
