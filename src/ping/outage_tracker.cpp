#include "ping/outage_tracker.h"

#include <algorithm>

namespace tarvik {

OutageTracker::OutageTracker(int threshold) : _threshold(std::max(1, threshold)) {}

void OutageTracker::add(const PingSample& sample) {
    if (isAnswered(sample.outcome)) {
        if (inOutage()) {
            const auto roundTrip = std::chrono::milliseconds(
                static_cast<std::chrono::milliseconds::rep>(sample.rttMs.value_or(0)));
            _outages.last().ended = sample.sentAt + roundTrip;
        }
        _runLength = 0;
        return;
    }
    if (_runLength == 0) {
        _runFirstSeq = sample.seq;
        _runBegan = sample.sentAt;
    }
    ++_runLength;
    if (inOutage()) {
        ++_outages.last().unanswered;
    } else if (_runLength == _threshold) {
        _outages.append(PingOutage{.firstSeq = _runFirstSeq,
                                   .began = _runBegan,
                                   .ended = std::nullopt,
                                   .unanswered = _runLength});
    }
}

}  // namespace tarvik
