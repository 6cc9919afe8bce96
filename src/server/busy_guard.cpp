#include "server/busy_guard.h"

namespace tarvik {

BusyGuard::BusyGuard(Clock clock, std::chrono::milliseconds idleTimeout)
    : BusyGuard(std::move(clock), Limits{.idleTimeout = idleTimeout}) {}

BusyGuard::BusyGuard(Clock clock, Limits limits) : _clock(std::move(clock)), _limits(limits) {}

bool BusyGuard::busy() const {
    return _owner && _lastSeen && (_clock() - *_lastSeen) < _limits.idleTimeout;
}

std::optional<QString> BusyGuard::ownerIp() const {
    return busy() ? _owner : std::nullopt;
}

bool BusyGuard::tryAcquire(const QString& ip) {
    const TimePoint now = _clock();
    const bool held = busy();
    if (held && *_owner != ip && now - _heldSince < _limits.maxHold) {
        return false;
    }
    if (!held || *_owner != ip) {
        _heldSince = now;  // a new hold begins, a new test with its one result
        _holdBytes = 0;
        _resultOpen = true;
    }
    _owner = ip;
    _lastSeen = now;
    _bytesSinceRenewal = 0;
    return true;
}

void BusyGuard::touch(const QString& ip, qint64 bytes) {
    if (_owner != ip) {
        return;
    }
    if (!busy()) {
        _bytesSinceRenewal = 0;  // bytes from before a lapse do not add up to a renewal
    }
    _bytesSinceRenewal += bytes;
    _holdBytes += bytes;
    if (_bytesSinceRenewal >= _limits.renewalBytes) {
        _lastSeen = _clock();
        _bytesSinceRenewal = 0;
    }
}

bool BusyGuard::mayPostResult(const QString& ip) const {
    return _resultOpen && _owner == ip && _lastSeen && _holdBytes >= _limits.renewalBytes &&
           _clock() - *_lastSeen <= _limits.resultWindow;
}

void BusyGuard::resultPosted(const QString& ip) {
    if (_owner != ip) {
        return;
    }
    // The hold ends with no owner: the test's uploads still in flight must not revive it with
    // its result spent, or the same client's next test would count as this one.
    _resultOpen = false;
    _lastSeen.reset();
    _owner.reset();
}

}  // namespace tarvik
