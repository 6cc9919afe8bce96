#pragma once

#include <QList>

#include <chrono>
#include <optional>

namespace tarvik {

// A stretch of a ping session in which the host did not answer: it begins with the first of
// enough unanswered attempts in a row and ends with the first answer after them. Times are on
// the session's clock, from its start.
struct PingOutage {
    int firstSeq = 0;  // the first unanswered attempt
    std::chrono::milliseconds began{0};
    std::optional<std::chrono::milliseconds> ended;  // none while it lasts
    int unanswered = 0;                              // attempts without an answer in it

    bool isOver() const { return ended.has_value(); }
    // How long it lasted, or has lasted by `now`.
    std::chrono::milliseconds duration(std::chrono::milliseconds now) const {
        return ended.value_or(now) - began;
    }
    bool operator==(const PingOutage&) const = default;
};

// What changed between two reports of a session's outages: one began, one ended (or both, when
// a short answer came between two).
struct PingOutageEvent {
    enum class Kind { began, ended };
    Kind kind = Kind::began;
    PingOutage outage;

    bool operator==(const PingOutageEvent&) const = default;
};

// The events that lead from `before` to `after`, two lists of the same session, oldest first.
QList<PingOutageEvent> outageEvents(const QList<PingOutage>& before,
                                    const QList<PingOutage>& after);

}  // namespace tarvik
