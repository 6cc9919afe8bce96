#pragma once

#include "ping/ping_outcome.h"

#include <chrono>
#include <optional>

namespace tarvik {

// One recorded attempt. `rttMs` is present only for an answered attempt with a finite,
// non-negative time.
struct PingSample {
    int seq = 0;  // counted from 1 since the start
    PingOutcome outcome = PingOutcome::timeout;
    std::optional<double> rttMs;
    std::chrono::milliseconds sentAt{0};  // on the session's clock, from its start

    bool operator==(const PingSample&) const = default;
};

}  // namespace tarvik
