#include "ping/icmp_echo.h"

#include "core/signal_flag.h"
#include "measure/receive_timestamp.h"
#include "net/errors.h"
#include "ping/echo_filter.h"
#include "ping/icmp_types.h"
#include "ping/ping_monitor.h"
#include "probe/host_lookup.h"
#include "probe/socket_address.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarvik {

namespace {

using std::chrono::milliseconds;

using namespace icmp;
constexpr std::size_t kEchoHeader = 8;
constexpr std::size_t kIpv6Header = 40;

quint8 byteAt(std::span<const std::byte> bytes, std::size_t at) {
    return std::to_integer<quint8>(bytes[at]);
}

quint16 wordAt(std::span<const std::byte> bytes, std::size_t at) {
    return quint16(byteAt(bytes, at) << 8 | byteAt(bytes, at + 1));
}

// The identifier and sequence of an echo header of `type` at the start of `bytes`.
std::optional<std::pair<quint16, quint16>> echoHeader(std::span<const std::byte> bytes, int type) {
    if (bytes.size() < kEchoHeader || byteAt(bytes, 0) != type) {
        return std::nullopt;
    }
    return std::pair{wordAt(bytes, 4), wordAt(bytes, 6)};
}

std::optional<EchoPacket> echoPacket(EchoMatch match,
                                     std::optional<std::pair<quint16, quint16>> header) {
    if (!header) {
        return std::nullopt;
    }
    return EchoPacket{match, header->first, header->second};
}

// The monotonic clock of the default IcmpEchoClocks.
std::chrono::nanoseconds steadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

// The IPv4 header's length, or none when `bytes` does not start with one.
std::optional<std::size_t> ipv4HeaderLength(std::span<const std::byte> bytes) {
    if (bytes.empty() || (byteAt(bytes, 0) >> 4) != 4) {
        return std::nullopt;
    }
    const std::size_t length = std::size_t(byteAt(bytes, 0) & 0x0f) * 4;
    if (length < 20 || bytes.size() < length) {
        return std::nullopt;
    }
    return length;
}

quint16 checksum(std::span<const std::byte> bytes) {
    quint32 sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += wordAt(bytes, i);
    }
    if (bytes.size() % 2 == 1) {
        sum += quint32(byteAt(bytes, bytes.size() - 1)) << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return quint16(~sum);
}

std::optional<std::pair<int, int>> readRange() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QStringList fields = QString::fromLatin1(file.readAll()).simplified().split(u' ');
    if (fields.size() != 2) {
        return std::nullopt;
    }
    return std::pair{fields[0].toInt(), fields[1].toInt()};
}

int openIcmpSocket(int family, IcmpSocketKind kind) {
    return ::socket(
        family,
        (kind == IcmpSocketKind::raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
        family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP));
}

}  // namespace

QString icmpUnavailableSentence(gid_t gid, const QString& currentRange) {
    const QStringList fields = currentRange.simplified().split(u' ');
    qint64 low = qint64(gid);
    qint64 high = qint64(gid);
    if (fields.size() == 2 && fields[0].toLongLong() <= fields[1].toLongLong()) {
        low = std::min(low, fields[0].toLongLong());
        high = std::max(high, fields[1].toLongLong());
    }
    return QStringLiteral(
               "ICMP echo is not available: this system admits unprivileged ICMP sockets only "
               "for the groups in net.ipv4.ping_group_range, and this program's group (%1) is "
               "not among them; an administrator can allow it with sudo sysctl -w "
               "net.ipv4.ping_group_range=\"%2 %3\", and TCP connect works meanwhile.")
        .arg(gid)
        .arg(low)
        .arg(high);
}

IcmpAccess checkIcmpAccess() {
    for (const IcmpSocketKind kind : {IcmpSocketKind::datagram, IcmpSocketKind::raw}) {
        const int fd = openIcmpSocket(AF_INET, kind);
        if (fd >= 0) {
            ::close(fd);
            return IcmpAccess{kind, {}};
        }
    }
    const auto range = readRange();
    return IcmpAccess{
        std::nullopt,
        icmpUnavailableSentence(::getgid(),
                                range ? QStringLiteral("%1 %2").arg(range->first).arg(range->second)
                                      : QStringLiteral("1 0"))};
}

std::array<std::byte, 64> echoRequest(int family, quint16 identifier, quint16 sequence) {
    std::array<std::byte, 64> packet{};
    packet[0] = std::byte(family == AF_INET6 ? kEchoRequestV6 : kEchoRequestV4);
    packet[4] = std::byte(identifier >> 8);
    packet[5] = std::byte(identifier & 0xff);
    packet[6] = std::byte(sequence >> 8);
    packet[7] = std::byte(sequence & 0xff);
    for (std::size_t i = kEchoHeader; i < packet.size(); ++i) {
        packet[i] = std::byte(i);  // ping's pattern: 0x08, 0x09, ...
    }
    if (family != AF_INET6) {
        const quint16 sum = checksum(packet);
        packet[2] = std::byte(sum >> 8);
        packet[3] = std::byte(sum & 0xff);
    }
    return packet;
}

std::optional<EchoPacket> readEchoPacket(std::span<const std::byte> packet, int family,
                                         IcmpSocketKind kind) {
    if (family == AF_INET6) {
        // ICMPv6 sockets of both kinds receive the message without the IPv6 header.
        if (const auto reply = echoHeader(packet, kEchoReplyV6)) {
            return echoPacket(EchoMatch::reply, reply);
        }
        const bool error = packet.size() >= kEchoHeader && (byteAt(packet, 0) == kUnreachableV6 ||
                                                            byteAt(packet, 0) == kTimeExceededV6);
        if (!error || packet.size() < kEchoHeader + kIpv6Header + kEchoHeader) {
            return std::nullopt;
        }
        return echoPacket(EchoMatch::unreachable,
                          echoHeader(packet.subspan(kEchoHeader + kIpv6Header), kEchoRequestV6));
    }
    std::span<const std::byte> icmp = packet;
    if (kind == IcmpSocketKind::raw) {
        const std::optional<std::size_t> header = ipv4HeaderLength(packet);
        if (!header) {
            return std::nullopt;
        }
        icmp = packet.subspan(*header);
    }
    if (const auto reply = echoHeader(icmp, kEchoReplyV4)) {
        return echoPacket(EchoMatch::reply, reply);
    }
    if (icmp.size() < kEchoHeader ||
        (byteAt(icmp, 0) != kUnreachableV4 && byteAt(icmp, 0) != kTimeExceededV4)) {
        return std::nullopt;
    }
    const std::span<const std::byte> inner = icmp.subspan(kEchoHeader);
    const std::optional<std::size_t> innerHeader = ipv4HeaderLength(inner);
    if (!innerHeader) {
        return std::nullopt;
    }
    return echoPacket(EchoMatch::unreachable,
                      echoHeader(inner.subspan(*innerHeader), kEchoRequestV4));
}

EchoMatch matchEchoPacket(std::span<const std::byte> packet, int family, IcmpSocketKind kind,
                          quint16 identifier, quint16 sequence) {
    const std::optional<EchoPacket> echo = readEchoPacket(packet, family, kind);
    return echo && echo->identifier == identifier && echo->sequence == sequence
               ? echo->match
               : EchoMatch::notOurs;
}

std::optional<quint16> echoRequestSequence(std::span<const std::byte> offending, int family,
                                           quint16 identifier) {
    const auto header = echoHeader(offending, family == AF_INET6 ? kEchoRequestV6 : kEchoRequestV4);
    return header && header->first == identifier ? std::optional(header->second) : std::nullopt;
}

bool isOurEchoRequest(std::span<const std::byte> offending, int family, quint16 identifier,
                      quint16 sequence) {
    return echoRequestSequence(offending, family, identifier) == sequence;
}

std::chrono::nanoseconds trustedRoundTrip(std::optional<std::chrono::nanoseconds> kernel,
                                          std::chrono::nanoseconds monotonic) {
    if (kernel && *kernel >= std::chrono::nanoseconds::zero() && *kernel <= monotonic) {
        return *kernel;
    }
    return std::max(monotonic, std::chrono::nanoseconds::zero());
}

// --- IcmpEchoSession -----------------------------------------------------------------------

// One probe waiting on a socket for the answer to its sequence; lives in the probe's frame.
struct IcmpEchoSession::Waiter {
    SocketAddress to;
    std::optional<PingOutcome> outcome;
    std::optional<std::chrono::nanoseconds> receivedAt;  // the kernel's stamp, wall clock
    std::chrono::nanoseconds readAt{0};                  // monotonic
    SignalFlag settled;
};

IcmpEchoSession::IcmpEchoSession(IcmpEchoClocks clocks)
    : _clocks(std::move(clocks)),
      _rawIdentifier(quint16(QRandomGenerator::global()->bounded(1, 0x10000))) {
    if (!_clocks.wall) {
        _clocks.wall = &timestampClockNow;
    }
    if (!_clocks.monotonic) {
        _clocks.monotonic = &steadyNow;
    }
}

IcmpEchoSession::~IcmpEchoSession() {
    for (Socket& socket : _sockets) {
        socket.notifier.reset();
        if (socket.fd >= 0) {
            ::close(socket.fd);
        }
    }
}

std::optional<quint16> IcmpEchoSession::identifier(int family) const {
    return _slot(family).identifier;
}

std::optional<IcmpSocketKind> IcmpEchoSession::kind(int family) const {
    const Socket& socket = _slot(family);
    return socket.fd >= 0 ? std::optional(socket.kind) : std::nullopt;
}

IcmpEchoSession::Socket* IcmpEchoSession::_open(int family, int& error) {
    Socket& socket = _slot(family);
    if (socket.fd >= 0) {
        return &socket;
    }
    for (const IcmpSocketKind kind : {IcmpSocketKind::datagram, IcmpSocketKind::raw}) {
        const int fd = openIcmpSocket(family, kind);
        if (fd < 0) {
            error = errno;
            continue;
        }
        enableReceiveTimestamps(fd);
        const int on = 1;
        if (family == AF_INET6) {
            ::setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
        } else {
            ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
        }
        if (kind == IcmpSocketKind::raw) {
            attachEchoFilter(fd, family, _rawIdentifier);
        }
        socket.fd = fd;
        socket.kind = kind;
        // A datagram socket's identifier is its local port, which the kernel picks on the first
        // send.
        socket.identifier =
            kind == IcmpSocketKind::raw ? std::optional(_rawIdentifier) : std::nullopt;
        socket.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(socket.notifier.get(), &QSocketNotifier::activated, socket.notifier.get(),
                         [this, family] { _drain(family); });
        return &socket;
    }
    return nullptr;
}

void IcmpEchoSession::_drain(int family) {
    // Settling a probe resumes it, and its end may drop the last other hold on this session.
    const std::shared_ptr<IcmpEchoSession> keep = shared_from_this();
    Socket& socket = _slot(family);
    std::array<std::byte, 1500> buffer{};
    // The error queue holds the ICMP errors about what this socket sent.
    for (int i = 0; i < 64 && socket.identifier; ++i) {
        const ReceivedPacket packet = receivePacket(socket.fd, buffer, true);
        if (packet.size < 0) {
            break;
        }
        const std::optional<quint16> sequence = echoRequestSequence(
            std::span(buffer).first(std::size_t(packet.size)), family, *socket.identifier);
        if (packet.queuedError && sequence) {
            _settle(socket, *sequence, PingOutcome::hostUnreachable);
        }
    }
    for (int i = 0; i < 64; ++i) {
        const ReceivedPacket packet = receivePacket(socket.fd, buffer);
        if (packet.size < 0) {
            if (packet.error == EAGAIN || packet.error == EWOULDBLOCK) {
                break;
            }
            continue;  // a pending socket error, reported once; its details are queued above
        }
        const std::optional<EchoPacket> echo =
            readEchoPacket(std::span(buffer).first(std::size_t(packet.size)), family, socket.kind);
        if (!echo || echo->identifier != socket.identifier) {
            continue;
        }
        if (echo->match == EchoMatch::reply) {
            _settle(socket, echo->sequence, PingOutcome::echoReply,
                    packet.receivedAt ? packet.receivedAt : _clocks.wall(), &packet.from);
        } else {
            _settle(socket, echo->sequence, PingOutcome::hostUnreachable);
        }
    }
}

void IcmpEchoSession::_settle(Socket& socket, quint16 sequence, PingOutcome outcome,
                              std::optional<std::chrono::nanoseconds> receivedAt,
                              const sockaddr_storage* from) {
    const auto found = socket.waiting.find(sequence);
    if (found == socket.waiting.end() || found->second->outcome) {
        return;  // late, or for an attempt already settled
    }
    Waiter& waiter = *found->second;
    // A reply from another address than the one probed is no answer (a forged or misrouted
    // packet, another host's echo with the same numbers).
    if (from != nullptr && !waiter.to.isSameHost(*from)) {
        return;
    }
    waiter.outcome = outcome;
    waiter.receivedAt = receivedAt;
    waiter.readAt = _clocks.monotonic();
    waiter.settled.raise();
}

QCoro::Task<PingProbeResult> IcmpEchoSession::probe(std::shared_ptr<IcmpEchoSession> session,
                                                    QString host, milliseconds timeout) {
    QElapsedTimer attemptClock;
    attemptClock.start();
    std::optional<SocketAddress> address;
    try {
        address = co_await resolveHost(host, 0, timeout);
    } catch (const std::exception& error) {
        co_return PingProbeResult{
            classifyPingOutcome(error, milliseconds(attemptClock.elapsed()), timeout), {}};
    }
    const int family = address->family();
    int openError = EPERM;
    Socket* socket = session->_open(family, openError);
    if (socket == nullptr) {
        // No ICMP socket: permission words make it permissionDenied; a family this system does
        // not speak (IPv6 turned off) is a route failure.
        co_return PingProbeResult{
            classifyPingOutcome(SocketError::fromErrno(QStringLiteral("No ICMP socket"), openError),
                                milliseconds(attemptClock.elapsed()), timeout),
            {}};
    }
    const quint16 sequence = session->_nextSequence++;
    Waiter waiter{.to = *address};
    socket->waiting[sequence] = &waiter;
    const auto forget = qScopeGuard([socket, sequence] { socket->waiting.erase(sequence); });

    const auto request = echoRequest(family, socket->identifier.value_or(0), sequence);
    const std::chrono::nanoseconds sentAt = session->_clocks.wall();
    const std::chrono::nanoseconds sentAtMonotonic = session->_clocks.monotonic();
    if (::sendto(socket->fd, request.data(), request.size(), 0, address->raw(), address->length) <
        0) {
        const int error = errno;
        co_return PingProbeResult{
            classifyPingOutcome(
                SocketError::fromErrno(QStringLiteral("Echo request failed"), error),
                milliseconds(attemptClock.elapsed()), timeout),
            {}};
    }
    if (!socket->identifier) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(socket->fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            socket->identifier =
                ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        }
    }

    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &waiter.settled, &SignalFlag::raise);
    deadline.start(std::max(milliseconds(1), timeout - milliseconds(attemptClock.elapsed())));
    co_await waiter.settled.wait();

    if (waiter.outcome == PingOutcome::echoReply) {
        const std::optional<std::chrono::nanoseconds> kernel =
            waiter.receivedAt ? std::optional(*waiter.receivedAt - sentAt) : std::nullopt;
        const std::chrono::nanoseconds roundTrip =
            trustedRoundTrip(kernel, waiter.readAt - sentAtMonotonic);
        co_return PingProbeResult{PingOutcome::echoReply,
                                  std::chrono::duration<double, std::milli>(roundTrip).count()};
    }
    co_return PingProbeResult{waiter.outcome.value_or(PingOutcome::timeout), {}};
}

PingProbe icmpEchoProbe() {
    auto session = std::make_shared<IcmpEchoSession>();
    return [session](QString host, int, milliseconds timeout) {
        return IcmpEchoSession::probe(session, std::move(host), timeout);
    };
}

}  // namespace tarvik
