#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// Lets one client at a time use the bandwidth endpoints. Ownership has no release: it lapses by
// itself once the owner has moved no data for the idle time-out.
class BusyGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit BusyGuard(Clock clock = std::chrono::steady_clock::now,
                       std::chrono::milliseconds idleTimeout = std::chrono::seconds(10));

    bool busy() const;
    std::optional<QString> ownerIp() const;
    // Takes or renews ownership for `ip`; refused only while another client holds the server.
    bool tryAcquire(const QString& ip);
    // Renews the owner's ownership; anyone else's data changes nothing.
    void touch(const QString& ip);

private:
    Clock _clock;
    std::chrono::milliseconds _idleTimeout;
    std::optional<QString> _owner;
    std::optional<std::chrono::steady_clock::time_point> _lastSeen;
};

}  // namespace tarvik
