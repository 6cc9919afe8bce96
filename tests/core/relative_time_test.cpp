#include "core/relative_time.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(RelativeTime, TruncatesToWholeUnits) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    constexpr qint64 kMinute = 60;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    const struct {
        qint64 secondsAgo;
        const char* expected;
    } cases[] = {
        {-3600, "just now"},  // in the future
        {0, "just now"},          {59, "just now"},
        {60, "1m ago"},           {59 * kMinute + 59, "59m ago"},
        {61 * kMinute, "1h ago"}, {23 * kHour + 59 * kMinute, "23h ago"},
        {kDay, "1d ago"},         {6 * kDay + 23 * kHour, "6d ago"},
        {7 * kDay, "1w ago"},     {34 * kDay, "4w ago"},
        {35 * kDay, "1mo ago"},   {364 * kDay, "12mo ago"},
        {365 * kDay, "1y ago"},   {3 * 365 * kDay + 200 * kDay, "3y ago"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relativeTime(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.expected))
            << c.secondsAgo;
    }
}

TEST(RelativeTime, PartialSecondsDoNotRoundUp) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    EXPECT_EQ(relativeTime(now.addMSecs(-59'999), now), QStringLiteral("just now"));
    EXPECT_EQ(relativeTime(now.addMSecs(-60'000), now), QStringLiteral("1m ago"));
}

}  // namespace
}  // namespace tarvik
