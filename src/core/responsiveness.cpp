#include "core/responsiveness.h"

#include <algorithm>
#include <numeric>

namespace tarvik {

// The IETF IPPM working group's "Responsiveness under Working Conditions"
// (draft-ietf-ippm-responsiveness-06, "Aggregating the Measurements", the TCP-only case) defines
//
//   Foreign_Responsiveness = 60000 / ((TM(tcp_f) + TM(http_f)) / 2)
//   Loaded_Responsiveness  = 60000 / TM(http_l)
//   Responsiveness         = (Foreign_Responsiveness + Loaded_Responsiveness) / 2
//
// with TM the single-sided trimmed mean (the slowest 5 % left out) of the round trips in ms taken
// while the link is saturated: foreign probes on connections apart from the load (the TCP
// handshake, tcp_f, and a small GET, http_f) and self probes, GETs on the load-generating
// connections (http_l). Ours differ: every probe is one HTTP GET on a connection of its own that
// stays open through the test (a foreign GET, http_f, whose handshake was made before the load).
// It stands in for all three: a connection's handshake is not timed, and no probe rides the loaded
// streams (HTTP/1.1 cannot multiplex one onto them). With every term the same trimmed mean the
// formula comes down to 60000 / TM(loaded probes), download and upload samples together.
std::optional<double> responsivenessRpm(const std::vector<LatencySample>& samples) {
    std::vector<double> loaded;
    for (const LatencySample& sample : samples) {
        if (sample.phase != LoadPhase::idle) {
            loaded.push_back(static_cast<double>(sample.rtt.count()) / 1'000);
        }
    }
    const std::optional<double> mean = trimmedMeanMs(std::move(loaded));
    if (!mean || *mean <= 0) {
        return std::nullopt;
    }
    constexpr double kMsPerMinute = 60'000;
    return kMsPerMinute / *mean;
}

std::optional<double> trimmedMeanMs(std::vector<double> ms) {
    if (ms.empty()) {
        return std::nullopt;
    }
    std::sort(ms.begin(), ms.end());
    const size_t kept = ms.size() - ms.size() / 20;
    return std::accumulate(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(kept), 0.0) /
           static_cast<double>(kept);
}

}  // namespace tarvik
