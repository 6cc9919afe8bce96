#pragma once

#include <exception>

namespace tarvik {

// What one TCP connect probe showed about an address and port.
enum class ProbeOutcome {
    open,              // a connection was made
    refused,           // the host actively refused: it exists
    unreachable,       // no answer within the time-out, or any other failure
    permissionDenied,  // the operating system would not let the probe leave this device
};

// Permission words first (a firewall's "operation not permitted" wins over anything else), then
// "connection refused" in any case, then a socket error with a refused errno (111 on Linux, and
// the BSD and Windows codes), else unreachable (time-outs included).
ProbeOutcome classifyProbeError(const std::exception& error);

}  // namespace tarvik
