#pragma once

#include "ping/ping_monitor_settings.h"
#include "ping/ping_outcome.h"

#include <QCoroTask>
#include <QString>

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace tarvik {

// How this process can send ICMP echo requests: an unprivileged datagram ICMP socket (where
// net.ipv4.ping_group_range admits its group) or a raw socket (with CAP_NET_RAW).
enum class IcmpSocketKind { datagram, raw };

struct IcmpAccess {
    std::optional<IcmpSocketKind> kind;  // none: no ICMP socket can be opened
    QString unavailableReason;           // why not and how to allow it, when there is none

    bool available() const { return kind.has_value(); }
};

// Opens (and closes) an IPv4 ICMP socket of each kind in turn to see which one this process may
// use, here and now: the answer depends on the network namespace and the thread's capabilities.
IcmpAccess checkIcmpAccess();

// The sentence for a process of group `gid` that may not open an ICMP socket, with the sysctl
// that admits it: the admitted range `currentRange` ("1 0" admits nobody) widened to `gid`.
QString icmpUnavailableSentence(gid_t gid, const QString& currentRange);

// --- Packets -------------------------------------------------------------------------------

// An echo request (ICMP type 8, or ICMPv6 type 128) with its checksum for IPv4 (the kernel
// fills in ICMPv6 checksums) and 56 bytes of data, as ping sends.
std::array<std::byte, 64> echoRequest(int family, quint16 identifier, quint16 sequence);

// What a received packet means for the echo request (`identifier`, `sequence`) in flight.
enum class EchoMatch {
    notOurs,      // another process's echo, an older sequence, or any other packet
    reply,        // the echo reply to it
    unreachable,  // an ICMP error about it: destination unreachable or time exceeded
};

// `packet` as a socket of `family` and `kind` receives it (a raw IPv4 socket sees the IP header).
EchoMatch matchEchoPacket(std::span<const std::byte> packet, int family, IcmpSocketKind kind,
                          quint16 identifier, quint16 sequence);

// The offending packet the kernel returns with a queued ICMP error (IP_RECVERR): an error about
// our request when it is our echo header.
bool isOurEchoRequest(std::span<const std::byte> offending, int family, quint16 identifier,
                      quint16 sequence);

// --- The probe -----------------------------------------------------------------------------

// One ping session's ICMP sockets (one per address family, opened on first use and kept), its
// identifier and its next sequence number. Each probe sends one echo request and waits for the
// reply that carries both, timed by the kernel's receive timestamp; anything else on the socket
// is ignored. Belongs to the thread that probes with it.
class IcmpEchoSession {
public:
    IcmpEchoSession();
    ~IcmpEchoSession();
    IcmpEchoSession(const IcmpEchoSession&) = delete;
    IcmpEchoSession& operator=(const IcmpEchoSession&) = delete;

    // The identifier of this session's echoes of `family`: chosen for a raw socket, the kernel's
    // for a datagram socket (known once one was sent). None before the socket is open.
    std::optional<quint16> identifier(int family) const;
    std::optional<IcmpSocketKind> kind(int family) const;

    // One attempt: resolves `host` (within the time-out), sends the echo, waits. Never throws.
    static QCoro::Task<PingProbeResult> probe(std::shared_ptr<IcmpEchoSession> session,
                                              QString host, std::chrono::milliseconds timeout);

private:
    struct Socket {
        int fd = -1;
        IcmpSocketKind kind = IcmpSocketKind::datagram;
        std::optional<quint16> identifier;
    };
    Socket* _open(int family, int& error);
    Socket& _slot(int family) { return _sockets[family == AF_INET6 ? 1 : 0]; }
    const Socket& _slot(int family) const { return _sockets[family == AF_INET6 ? 1 : 0]; }

    std::array<Socket, 2> _sockets;
    quint16 _rawIdentifier;
    quint16 _nextSequence = 1;
};

// A ping probe that sends ICMP echoes over one session of its own (the port is not used).
PingProbe icmpEchoProbe();

}  // namespace tarvik
