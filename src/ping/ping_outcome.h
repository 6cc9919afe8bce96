#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// What one ping attempt (a TCP connect or an ICMP echo) showed, in this order.
enum class PingOutcome {
    connected,         // the connection was made: answered
    refused,           // the host actively refused: answered too, it is there
    timeout,           // no answer within the time-out: lost
    unreachable,       // failed early for a network reason (no route): not sent
    dnsFailure,        // the host name did not resolve: not sent
    permissionDenied,  // the operating system kept the attempt on this device: not sent
    echoReply,         // the echo reply came back: answered
    hostUnreachable,   // the network answered our echo with an ICMP error: it left, and was lost
};

// The answered outcomes: the host replied, one way or the other.
constexpr bool isAnswered(PingOutcome outcome) {
    return outcome == PingOutcome::connected || outcome == PingOutcome::refused ||
           outcome == PingOutcome::echoReply;
}

// The outcomes of an attempt that left this machine and got no answer from the host: loss.
constexpr bool isLost(PingOutcome outcome) {
    return outcome == PingOutcome::timeout || outcome == PingOutcome::hostUnreachable;
}

// The outcomes where nothing was measured, so they never count as loss.
constexpr bool isError(PingOutcome outcome) {
    return !isAnswered(outcome) && !isLost(outcome);
}

// "connected", "refused", "timeout", "unreachable", "dnsFailure", "permissionDenied",
// "echoReply", "hostUnreachable": the names in tarvik-cli's JSON.
QString pingOutcomeName(PingOutcome outcome);
// What a person reads: "connected", "refused (host answered)", "no answer", "echo reply", ...
QString pingOutcomeWords(PingOutcome outcome);

// What a probe answers: the outcome and, for an answer, its round trip (the handshake's, or the
// echo's).
struct PingProbeResult {
    PingOutcome outcome = PingOutcome::timeout;
    std::optional<double> rttMs;
};

}  // namespace tarvik
