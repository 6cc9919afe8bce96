#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// What one ping attempt (a TCP connect) showed, in this order.
enum class PingOutcome {
    connected,         // the connection was made: answered
    refused,           // the host actively refused: answered too, it is there
    timeout,           // no answer within the time-out: lost
    unreachable,       // failed early for a network reason (no route): not sent
    dnsFailure,        // the host name did not resolve: not sent
    permissionDenied,  // the operating system kept the attempt on this device: not sent
};

// The answered outcomes: the host replied, one way or the other.
constexpr bool isAnswered(PingOutcome outcome) {
    return outcome == PingOutcome::connected || outcome == PingOutcome::refused;
}

// The outcomes where nothing was measured, so they never count as loss.
constexpr bool isError(PingOutcome outcome) {
    return !isAnswered(outcome) && outcome != PingOutcome::timeout;
}

// "connected", "refused", "timeout", "unreachable", "dnsFailure", "permissionDenied".
QString pingOutcomeName(PingOutcome outcome);

// What a probe answers: the outcome and, for an answer, the round trip of the handshake.
struct PingProbeResult {
    PingOutcome outcome = PingOutcome::timeout;
    std::optional<double> rttMs;
};

}  // namespace tarvik
