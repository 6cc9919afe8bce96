#pragma once

#include "ping/ping_method.h"
#include "ping/ping_outcome.h"
#include "probe/probe_clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// (host, port, time-out) → what one attempt showed.
using PingProbe =
    std::function<QCoro::Task<PingProbeResult>(QString, int, std::chrono::milliseconds)>;

// A ping session's settings. The program always uses the defaults; tests replace the probe and
// the clock (an empty one means the real one).
struct PingMonitorSettings {
    // What the default probe sends; the port is used only by TCP connect.
    PingMethod method = PingMethod::tcpConnect;
    // From the start of one attempt to the start of the next, whatever the last one is doing:
    // while a host is silent, two or three attempts wait at once.
    std::chrono::milliseconds interval{1000};
    // The whole attempt: resolving the host and connecting (or waiting for the echo reply).
    std::chrono::milliseconds probeTimeout{2000};
    int window = 60;
    // Unanswered attempts in a row that make an outage (3 s of them at the default interval).
    int outageAfter = 3;
    // Attempts to make before the session ends by itself; none: until stopped.
    std::optional<int> count;
    PingProbe probe;
    ProbeClock clock;
};

}  // namespace tarvik
