#pragma once

#include "ping/ping_monitor_settings.h"
#include "ping/ping_outcome.h"

#include <QCoroTask>
#include <QSocketNotifier>
#include <QString>

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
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

// An echo reply, or an ICMP error that quotes an echo request, with the echo's identifier and
// sequence.
struct EchoPacket {
    EchoMatch match = EchoMatch::notOurs;
    quint16 identifier = 0;
    quint16 sequence = 0;
};

// `packet` as a socket of `family` and `kind` receives it; none for anything but the two kinds
// (an echo request seen on loopback, another ICMP message, a short packet).
std::optional<EchoPacket> readEchoPacket(std::span<const std::byte> packet, int family,
                                         IcmpSocketKind kind);

// `packet` as a socket of `family` and `kind` receives it (a raw IPv4 socket sees the IP header).
EchoMatch matchEchoPacket(std::span<const std::byte> packet, int family, IcmpSocketKind kind,
                          quint16 identifier, quint16 sequence);

// The offending packet the kernel returns with a queued ICMP error (IP_RECVERR): an error about
// our request when it is our echo header.
bool isOurEchoRequest(std::span<const std::byte> offending, int family, quint16 identifier,
                      quint16 sequence);
// The sequence of the echo request `offending` holds, when it carries `identifier`.
std::optional<quint16> echoRequestSequence(std::span<const std::byte> offending, int family,
                                           quint16 identifier);

// The round trip to report: the kernel's (its receive stamp minus the wall clock read just before
// sending), unless the wall clock stepped in between (an NTP step, a suspend), which the
// monotonic time from sending to reading the reply shows: a round trip is never negative and
// never longer than the time that passed.
std::chrono::nanoseconds trustedRoundTrip(std::optional<std::chrono::nanoseconds> kernel,
                                          std::chrono::nanoseconds monotonic);

// The clocks an echo session reads: the wall clock the kernel stamps receptions with, and a
// monotonic one. Tests step the wall clock.
struct IcmpEchoClocks {
    std::function<std::chrono::nanoseconds()> wall;
    std::function<std::chrono::nanoseconds()> monotonic;
};

// --- The probe -----------------------------------------------------------------------------

// One ping session's ICMP sockets (one per address family, opened on first use and kept), its
// identifier and its next sequence number. Each probe sends one echo request and waits for the
// reply that carries both and comes from the address it went to, timed by the kernel's receive
// timestamp; several probes may wait at once, each for its own sequence, and anything else on
// the socket is ignored. A raw socket asks the kernel to filter out other processes' echoes.
// Belongs to the thread that probes with it; always held by a shared_ptr.
class IcmpEchoSession : public std::enable_shared_from_this<IcmpEchoSession> {
public:
    explicit IcmpEchoSession(IcmpEchoClocks clocks = {});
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
    struct Waiter;
    struct Socket {
        int fd = -1;
        IcmpSocketKind kind = IcmpSocketKind::datagram;
        std::optional<quint16> identifier;
        std::unique_ptr<QSocketNotifier> notifier;
        std::map<quint16, Waiter*> waiting;  // by sequence
    };
    Socket* _open(int family, int& error);
    // Reads what waits on the socket of `family` and settles the probes it answers.
    void _drain(int family);
    void _settle(Socket& socket, quint16 sequence, PingOutcome outcome,
                 std::optional<std::chrono::nanoseconds> receivedAt = std::nullopt,
                 const sockaddr_storage* from = nullptr);
    Socket& _slot(int family) { return _sockets[family == AF_INET6 ? 1 : 0]; }
    const Socket& _slot(int family) const { return _sockets[family == AF_INET6 ? 1 : 0]; }

    IcmpEchoClocks _clocks;
    std::array<Socket, 2> _sockets;
    quint16 _rawIdentifier;
    quint16 _nextSequence = 1;
};

// A ping probe that sends ICMP echoes over one session of its own (the port is not used).
PingProbe icmpEchoProbe();

}  // namespace tarvik
