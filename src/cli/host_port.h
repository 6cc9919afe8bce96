#pragma once

#include <QString>

namespace tarvik {

// A host and port from the command line.
struct HostPort {
    QString host;  // without brackets
    int port = 0;
    bool portGiven = false;  // the operand named the port; otherwise it is the default
};

// "HOST", "HOST:PORT", "[IPV6]:PORT", "[IPV6]" or a bare IPv6 address (then `defaultPort`),
// under the ping monitor's host and port rules; throws UsageError with the rule's sentence.
HostPort parseHostPort(const QString& operand, int defaultPort);

}  // namespace tarvik
