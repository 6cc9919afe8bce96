#include "core/responsiveness.h"

#include <algorithm>
#include <numeric>

namespace tarvik {

// The IETF IPPM working group's "Responsiveness under Working Conditions"
// (draft-ietf-ippm-responsiveness-08, the RPM test) defines
//
//   RPM = 60000 / (1/6 × (TM(tcp_f) + TM(tls_f) + TM(http_f)) + 1/2 × TM(http_s))
//
// with TM the trimmed mean (slowest 5 % left out) of the round trips in ms, taken while the
// link is saturated, of four kinds of probe: foreign probes, each on a new connection (its TCP
// handshake, its TLS handshake, its HTTP request), and self probes, HTTP requests on the
// load-generating connections. Ours differ: every probe is one HTTP GET on a connection of its
// own that stays open through the test (a foreign HTTP probe, http_f, whose handshakes were made
// before the load). It stands in for all four: the LAN test has no TLS, a connection's
// handshake is not timed, and no probe rides the loaded streams. With every term the same trimmed
// mean the weights add up to one and the formula comes down to 60000 / TM(loaded probes), download
// and upload samples together.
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
