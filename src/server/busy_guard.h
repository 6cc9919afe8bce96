#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// Lets one client at a time use the bandwidth endpoints, and lets each test post one result.
// Ownership has no release: it lapses by itself once the owner has moved no real data for the idle
// time-out. Two bounds keep one client from holding the server for ever: only a meaningful amount
// of data renews the hold (a byte dripped now and then does not), and after the longest hold
// another client may take over.
class BusyGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Limits {
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(10);
        // Bytes the owner must move to renew its hold. A measuring client moves megabytes a
        // second; this asks for about 50 kbit/s over one idle time-out.
        qint64 renewalBytes = 64 * 1024;
        // How long one client may keep the server while another asks for it. A run holds it for
        // two throughput phases of 13.5 s, the pause between them and its stall checks: well
        // under a minute.
        std::chrono::milliseconds maxHold = std::chrono::seconds(60);
        // How long after its last data a test's result is still taken.
        std::chrono::milliseconds resultWindow = std::chrono::seconds(60);
    };

    explicit BusyGuard(Clock clock = std::chrono::steady_clock::now,
                       std::chrono::milliseconds idleTimeout = std::chrono::seconds(10));
    BusyGuard(Clock clock, Limits limits);

    bool busy() const;
    std::optional<QString> ownerIp() const;
    // Takes or renews ownership for `ip`; refused while another client holds the server, unless
    // that client has held it for longer than the longest hold.
    bool tryAcquire(const QString& ip);
    // Counts `bytes` moved by `ip`: the owner's hold is renewed whenever its bytes since the last
    // renewal reach the renewal amount (within one idle time-out: a lapsed owner's count starts
    // afresh). Anyone else's data changes nothing.
    void touch(const QString& ip, qint64 bytes);

    // A result is taken only from the client that ran the latest test here, once per test: its
    // hold moved at least the renewal amount of data and ended no longer than the result window
    // ago. So one host cannot fill the history with posts; each result costs it a test.
    bool mayPostResult(const QString& ip) const;
    // Spends the test's one result and ends its hold: the post is the end of that client's test,
    // and its next test is a new one.
    void resultPosted(const QString& ip);

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    Clock _clock;
    Limits _limits;
    std::optional<QString> _owner;
    std::optional<TimePoint> _lastSeen;
    // When the current owner's hold began: a renewal or a re-acquisition does not move it.
    TimePoint _heldSince{};
    qint64 _bytesSinceRenewal = 0;
    qint64 _holdBytes = 0;     // moved by the owner in its current hold
    bool _resultOpen = false;  // the current hold has not posted its result yet
};

}  // namespace tarvik
