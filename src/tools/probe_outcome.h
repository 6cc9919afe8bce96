#pragma once

namespace tarvik {

// What one TCP connect probe showed about an address and port.
enum class ProbeOutcome {
    open,              // a connection was made
    refused,           // the host actively refused: it exists
    unreachable,       // no answer within the time-out, or any other failure
    permissionDenied,  // the operating system would not let the probe leave this device
};

}  // namespace tarvik
