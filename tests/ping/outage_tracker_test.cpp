#include "ping/outage_tracker.h"
#include "ping/outage_notification.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// One attempt a second: "a" answered in 20 ms, "l" lost, "u" could not be sent (no route).
QList<PingSample> pattern(const std::string& outcomes) {
    QList<PingSample> samples;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const int seq = int(i) + 1;
        const milliseconds sentAt = milliseconds(1000 * qint64(i));
        switch (outcomes[i]) {
            case 'a':
                samples.append({seq, PingOutcome::echoReply, 20.0, sentAt});
                break;
            case 'l':
                samples.append({seq, PingOutcome::timeout, std::nullopt, sentAt});
                break;
            case 'h':
                samples.append({seq, PingOutcome::hostUnreachable, std::nullopt, sentAt});
                break;
            default:
                samples.append({seq, PingOutcome::unreachable, std::nullopt, sentAt});
                break;
        }
    }
    return samples;
}

TEST(OutageTracker, EnoughUnansweredAttemptsInARowMakeAnOutageTheNextAnswerEndsIt) {
    const struct {
        const char* outcomes;
        int threshold;
        QList<PingOutage> outages;
    } cases[] = {
        {"aaaa", 3, {}},
        {"aallaalla", 3, {}},  // two short gaps: no outage
        {"aallla", 3, {{3, 2000ms, 5020ms, 3}}},
        {"aalllllaa", 3, {{3, 2000ms, 7020ms, 5}}},
        {"aalllll", 3, {{3, 2000ms, std::nullopt, 5}}},  // still lasting
        {"allla"
         "llllla",
         3,
         {{2, 1000ms, 4020ms, 3}, {6, 5000ms, 10020ms, 5}}},
        // Whatever kept the answer away: a time-out, an "unreachable" answer, no route.
        {"ahlua", 3, {{2, 1000ms, 4020ms, 3}}},
        {"lla", 2, {{1, 0ms, 2020ms, 2}}},
        {"ala", 1, {{2, 1000ms, 2020ms, 1}}},
    };
    for (const auto& c : cases) {
        OutageTracker tracker(c.threshold);
        for (const PingSample& sample : pattern(c.outcomes)) {
            tracker.add(sample);
        }
        EXPECT_EQ(tracker.outages(), c.outages) << c.outcomes << " threshold " << c.threshold;
        EXPECT_EQ(tracker.inOutage(), !c.outages.isEmpty() && !c.outages.last().isOver())
            << c.outcomes;
    }
}

TEST(OutageTracker, EventsLeadFromOneReportToTheNext) {
    const PingOutage lasting{3, 2000ms, std::nullopt, 3};
    const PingOutage over{3, 2000ms, 7020ms, 5};
    const PingOutage next{9, 8000ms, std::nullopt, 3};
    using Kind = PingOutageEvent::Kind;
    const struct {
        const char* name;
        QList<PingOutage> before;
        QList<PingOutage> after;
        QList<PingOutageEvent> events;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"one begins", {}, {lasting}, {{Kind::began, lasting}}},
        {"it goes on", {lasting}, {lasting}, {}},
        {"it ends", {lasting}, {over}, {{Kind::ended, over}}},
        {"begins and ends between two reports",
         {},
         {over},
         {{Kind::began, over}, {Kind::ended, over}}},
        {"an ended one stays ended", {over}, {over}, {}},
        {"the next begins", {over}, {over, next}, {{Kind::began, next}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outageEvents(c.before, c.after), c.events) << c.name;
    }
}

TEST(OutageTracker, NotificationsSayWhoIsSilentSinceWhenAndForHowLong) {
    const qint64 startedAt =
        QDateTime::fromString(QStringLiteral("2026-12-18T14:02:00"), Qt::ISODate)
            .toMSecsSinceEpoch();
    const PingOutage outage{4, 7000ms, 28400ms, 21};
    const PingOutageEvent began{PingOutageEvent::Kind::began, PingOutage{4, 7000ms, {}, 3}};
    const PingOutageEvent ended{PingOutageEvent::Kind::ended, outage};
    EXPECT_EQ(outageNotificationTitle(began, QStringLiteral("10.0.0.1")),
              "Tarvik: 10.0.0.1 stopped answering");
    EXPECT_EQ(outageNotificationBody(began, startedAt), "No answer since 14:02:07.");
    EXPECT_EQ(outageNotificationTitle(ended, QStringLiteral("10.0.0.1")),
              "Tarvik: 10.0.0.1 answers again");
    EXPECT_EQ(outageNotificationBody(ended, startedAt),
              "It was silent for 21 s (14:02:07 to 14:02:28).");
    const struct {
        milliseconds duration;
        const char* text;
    } durations[] = {{0ms, "0 s"},
                     {21400ms, "21 s"},
                     {59600ms, "1 min 00 s"},
                     {185000ms, "3 min 05 s"},
                     {3720000ms, "1 h 02 min"}};
    for (const auto& d : durations) {
        EXPECT_EQ(formatOutageDuration(d.duration), d.text);
    }
}

}  // namespace
}  // namespace tarvik
