#pragma once

#include <QString>

namespace tarvik {

// How the ping monitor probes its host.
enum class PingMethod {
    icmpEcho,    // an ICMP echo request, as ping sends; needs an ICMP socket
    tcpConnect,  // a TCP connect to a port, timing the handshake; needs nothing special
};

// "ICMP echo", "TCP connect".
inline QString pingMethodLabel(PingMethod method) {
    return method == PingMethod::icmpEcho ? QStringLiteral("ICMP echo")
                                          : QStringLiteral("TCP connect");
}

// "icmp", "tcp": the name in tarvik-cli's JSON.
inline QString pingMethodName(PingMethod method) {
    return method == PingMethod::icmpEcho ? QStringLiteral("icmp") : QStringLiteral("tcp");
}

}  // namespace tarvik
