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

}  // namespace

ResolutionNudge::ResolutionNudge() = default;

ResolutionNudge::~ResolutionNudge() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

NudgeOutcome ResolutionNudge::send(const QString& ip) {
    if (!_opened) {
        _opened = true;
        _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (_fd < 0) {
            qCDebug(scanLog) << "ResolutionNudge: no datagram socket:" << std::strerror(errno);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kDiscardPort);
    if (_fd < 0 || ::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1) {
        return NudgeOutcome::unavailable;
    }
    const ssize_t sent = ::sendto(_fd, nullptr, 0, MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) {
        return NudgeOutcome::sent;
    }
    if (errno == EACCES || errno == EPERM) {
        return NudgeOutcome::denied;
    }
    return NudgeOutcome::unavailable;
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
