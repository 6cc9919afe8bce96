#include "ping/icmp_echo.h"

#include "core/signal_flag.h"
#include "measure/receive_timestamp.h"
#include "net/errors.h"
#include "ping/ping_monitor.h"
#include "probe/host_lookup.h"
#include "probe/socket_address.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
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

constexpr int kEchoRequestV4 = 8;
constexpr int kEchoReplyV4 = 0;
constexpr int kUnreachableV4 = 3;
constexpr int kTimeExceededV4 = 11;
constexpr int kEchoRequestV6 = 128;
constexpr int kEchoReplyV6 = 129;
constexpr int kUnreachableV6 = 1;
constexpr int kTimeExceededV6 = 3;
constexpr std::size_t kEchoHeader = 8;
constexpr std::size_t kIpv6Header = 40;

quint8 byteAt(std::span<const std::byte> bytes, std::size_t at) {
    return std::to_integer<quint8>(bytes[at]);
}

quint16 wordAt(std::span<const std::byte> bytes, std::size_t at) {
    return quint16(byteAt(bytes, at) << 8 | byteAt(bytes, at + 1));
}

// An echo header of `type` with our identifier and sequence at the start of `bytes`.
bool isEcho(std::span<const std::byte> bytes, int type, quint16 identifier, quint16 sequence) {
    return bytes.size() >= kEchoHeader && byteAt(bytes, 0) == type &&
           wordAt(bytes, 4) == identifier && wordAt(bytes, 6) == sequence;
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

// Reads what waits on the socket; stops at the first packet that settles the attempt.
std::optional<PingOutcome> readWaiting(int fd, int family, IcmpSocketKind kind, quint16 identifier,
                                       quint16 sequence,
                                       std::optional<std::chrono::nanoseconds>& receivedAt) {
    std::array<std::byte, 1500> buffer{};
    // The error queue holds the ICMP errors about what this socket sent.
    for (int i = 0; i < 64; ++i) {
        const ReceivedPacket packet = receivePacket(fd, buffer, true);
        if (packet.size < 0) {
            break;
        }
        if (packet.queuedError &&
            isOurEchoRequest(std::span(buffer).first(std::size_t(packet.size)), family, identifier,
                             sequence)) {
            return PingOutcome::unreachable;
        }
    }
    for (int i = 0; i < 64; ++i) {
        const ReceivedPacket packet = receivePacket(fd, buffer);
        if (packet.size < 0) {
            if (packet.error == EAGAIN || packet.error == EWOULDBLOCK) {
                break;
            }
            continue;  // a pending socket error, reported once; its details are queued above
        }
        switch (matchEchoPacket(std::span(buffer).first(std::size_t(packet.size)), family, kind,
                                identifier, sequence)) {
            case EchoMatch::reply:
                receivedAt = packet.receivedAt ? packet.receivedAt : timestampClockNow();
                return PingOutcome::echoReply;
            case EchoMatch::unreachable:
                return PingOutcome::unreachable;
            case EchoMatch::notOurs:
                break;
        }
    }
    return std::nullopt;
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

EchoMatch matchEchoPacket(std::span<const std::byte> packet, int family, IcmpSocketKind kind,
                          quint16 identifier, quint16 sequence) {
    if (family == AF_INET6) {
        // ICMPv6 sockets of both kinds receive the message without the IPv6 header.
        if (isEcho(packet, kEchoReplyV6, identifier, sequence)) {
            return EchoMatch::reply;
        }
        const bool error = packet.size() >= kEchoHeader && (byteAt(packet, 0) == kUnreachableV6 ||
                                                            byteAt(packet, 0) == kTimeExceededV6);
        if (error && packet.size() >= kEchoHeader + kIpv6Header + kEchoHeader &&
            isEcho(packet.subspan(kEchoHeader + kIpv6Header), kEchoRequestV6, identifier,
                   sequence)) {
            return EchoMatch::unreachable;
        }
        return EchoMatch::notOurs;
    }
    std::span<const std::byte> icmp = packet;
    if (kind == IcmpSocketKind::raw) {
        const std::optional<std::size_t> header = ipv4HeaderLength(packet);
        if (!header) {
            return EchoMatch::notOurs;
        }
        icmp = packet.subspan(*header);
    }
    if (isEcho(icmp, kEchoReplyV4, identifier, sequence)) {
        return EchoMatch::reply;
    }
    if (icmp.size() < kEchoHeader ||
        (byteAt(icmp, 0) != kUnreachableV4 && byteAt(icmp, 0) != kTimeExceededV4)) {
        return EchoMatch::notOurs;
    }
    const std::span<const std::byte> inner = icmp.subspan(kEchoHeader);
    const std::optional<std::size_t> innerHeader = ipv4HeaderLength(inner);
    if (innerHeader && isEcho(inner.subspan(*innerHeader), kEchoRequestV4, identifier, sequence)) {
        return EchoMatch::unreachable;
    }
    return EchoMatch::notOurs;
}

bool isOurEchoRequest(std::span<const std::byte> offending, int family, quint16 identifier,
                      quint16 sequence) {
    return isEcho(offending, family == AF_INET6 ? kEchoRequestV6 : kEchoRequestV4, identifier,
                  sequence);
}

// --- IcmpEchoSession -----------------------------------------------------------------------

IcmpEchoSession::IcmpEchoSession()
    : _rawIdentifier(quint16(QRandomGenerator::global()->bounded(1, 0x10000))) {}

IcmpEchoSession::~IcmpEchoSession() {
    for (Socket& socket : _sockets) {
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
        socket.fd = fd;
        socket.kind = kind;
        // A datagram socket's identifier is its local port, which the kernel picks on the first
        // send.
        socket.identifier =
            kind == IcmpSocketKind::raw ? std::optional(_rawIdentifier) : std::nullopt;
        return &socket;
    }
    return nullptr;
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
    // Whatever is still waiting belongs to earlier attempts: their time is up.
    std::optional<std::chrono::nanoseconds> ignored;
    readWaiting(socket->fd, family, socket->kind, 0, 0, ignored);

    const quint16 sequence = session->_nextSequence++;
    const auto request = echoRequest(family, socket->identifier.value_or(0), sequence);
    const std::chrono::nanoseconds sentAt = timestampClockNow();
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
    const quint16 identifier = socket->identifier.value_or(0);

    SignalFlag settled;
    std::optional<PingOutcome> outcome;
    std::optional<std::chrono::nanoseconds> receivedAt;
    QSocketNotifier notifier(socket->fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &settled, [&] {
        if (!outcome) {
            outcome =
                readWaiting(socket->fd, family, socket->kind, identifier, sequence, receivedAt);
            if (outcome) {
                settled.raise();
            }
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &settled, &SignalFlag::raise);
    deadline.start(std::max(milliseconds(1), timeout - milliseconds(attemptClock.elapsed())));
    co_await settled.wait();
    notifier.setEnabled(false);

    if (outcome == PingOutcome::echoReply) {
        const double rttMs =
            std::chrono::duration<double, std::milli>(*receivedAt - sentAt).count();
        co_return PingProbeResult{PingOutcome::echoReply, std::max(0.0, rttMs)};
    }
    co_return PingProbeResult{outcome.value_or(PingOutcome::timeout), {}};
}

PingProbe icmpEchoProbe() {
    auto session = std::make_shared<IcmpEchoSession>();
    return [session](QString host, int, milliseconds timeout) {
        return IcmpEchoSession::probe(session, std::move(host), timeout);
    };
}

}  // namespace tarvik
