#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>

namespace tarvik {

// How many results one address may leave in an hour. Each result costs a test, which may be
// small, and the history trims the peer that holds the most, so a flood cannot push the other
// peers out; the cap keeps one host from churning even its own rows. A person never meets it: a
// test takes half a minute and people run a few. IPv6 hosts pick new addresses at will, so they
// are counted by their /64.
class ResultRateCap {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kPerHour = 30;
    static constexpr std::chrono::minutes kWindow{60};

    explicit ResultRateCap(Clock clock, int perHour = kPerHour);

    // Whether `ip` may leave one more result now; if so, counts it.
    bool take(const QString& ip);

    // What an address is counted under: an IPv4 address itself, an IPv6 one by its /64.
    static QString counterKey(const QString& ip);

private:
    Clock _clock;
    const int _perHour;
    QHash<QString, std::deque<std::chrono::steady_clock::time_point>> _taken;
};

}  // namespace tarvik
