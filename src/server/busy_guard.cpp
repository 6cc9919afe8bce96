#include "server/busy_guard.h"

namespace tarvik {

BusyGuard::BusyGuard(Clock clock, std::chrono::milliseconds idleTimeout)
    : _clock(std::move(clock)), _idleTimeout(idleTimeout) {}

bool BusyGuard::busy() const {
    return _owner && _lastSeen && (_clock() - *_lastSeen) < _idleTimeout;
}

std::optional<QString> BusyGuard::ownerIp() const {
    return busy() ? _owner : std::nullopt;
}

bool BusyGuard::tryAcquire(const QString& ip) {
    if (busy() && *_owner != ip) {
        return false;
    }
    _owner = ip;
    _lastSeen = _clock();
    return true;
}

void BusyGuard::touch(const QString& ip) {
    if (_owner == ip) {
        _lastSeen = _clock();
    }
}

}  // namespace tarvik
