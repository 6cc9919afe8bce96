#include "scan/resolution_nudge.h"

#include "scan/scan_log.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

namespace {

// The discard service: a device that listens there ignores what it gets, and one that does
// not answers at most with an ICMP error this socket never reads.
constexpr quint16 kDiscardPort = 9;
// Enough for a /22 waiting at once with the usual send buffer.
constexpr std::size_t kMostSockets = 8;

}  // namespace

ResolutionNudge::ResolutionNudge() = default;

ResolutionNudge::~ResolutionNudge() {
    for (const int fd : _fds) {
        ::close(fd);
    }
}

bool ResolutionNudge::_open() {
    if (_broken || _fds.size() >= kMostSockets) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCDebug(scanLog) << "ResolutionNudge: no datagram socket:" << std::strerror(errno);
        _broken = _fds.empty();
        return false;
    }
    // More room where the system allows it (capped at net.core.wmem_max without a privilege).
    const int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    _fds.push_back(fd);
    _current = _fds.size() - 1;
    return true;
}

NudgeOutcome ResolutionNudge::send(const QString& ip) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kDiscardPort);
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1) {
        return NudgeOutcome::unavailable;
    }
    if (_fds.empty() && !_open()) {
        return NudgeOutcome::unavailable;
    }
    // Every socket in turn from the one that last had room, then a new one.
    for (std::size_t tried = 0; tried <= _fds.size(); ++tried) {
        if (tried == _fds.size() && !_open()) {
            break;
        }
        const int fd = _fds.at(_current);
        const ssize_t sent = ::sendto(fd, nullptr, 0, MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0) {
            return NudgeOutcome::sent;
        }
        if (errno == EACCES || errno == EPERM) {
            return NudgeOutcome::denied;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            return NudgeOutcome::unavailable;
        }
        _current = (_current + 1) % _fds.size();
    }
    return NudgeOutcome::busy;
}

std::optional<int> neighbourTableLimit() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/neigh/default/gc_thresh3"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const int limit = file.readAll().trimmed().toInt(&ok);
    return ok && limit > 0 ? std::optional(limit) : std::nullopt;
}

}  // namespace tarvik
