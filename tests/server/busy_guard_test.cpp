#include "server/busy_guard.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kOneMiB = 1024 * 1024;
const QString a = QStringLiteral("192.168.1.2");
const QString b = QStringLiteral("192.168.1.3");

TEST(BusyGuard, OwnershipLapsesTenSecondsAfterTheLastActivity) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    BusyGuard guard([&] { return now; });

    EXPECT_FALSE(guard.busy());
    EXPECT_EQ(guard.ownerIp(), std::nullopt);
    EXPECT_TRUE(guard.tryAcquire(a));
    EXPECT_EQ(guard.ownerIp(), a);

    now += 5s;
    guard.touch(a, kOneMiB);  // A's data keeps it
    now += 9s;
    EXPECT_FALSE(guard.tryAcquire(b));
    guard.touch(b, kOneMiB);  // B's data changes nothing
    EXPECT_TRUE(guard.busy());
    EXPECT_TRUE(guard.tryAcquire(a));  // the owner re-acquires freely

    now += 9999ms;
    EXPECT_TRUE(guard.busy());
    now += 1ms;  // exactly ten seconds: no longer busy
    EXPECT_FALSE(guard.busy());
    EXPECT_EQ(guard.ownerIp(), std::nullopt);
    EXPECT_TRUE(guard.tryAcquire(b));
    EXPECT_EQ(guard.ownerIp(), b);
    EXPECT_FALSE(guard.tryAcquire(a));
}

TEST(BusyGuard, OnlyRealDataRenewsTheHold) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    BusyGuard guard([&] { return now; });
    ASSERT_TRUE(guard.tryAcquire(a));

    // A byte every 4 s is no test: the hold lapses ten seconds after it was taken.
    for (int i = 0; i < 2; ++i) {
        now += 4s;
        guard.touch(a, 1);
    }
    now += 1999ms;
    EXPECT_FALSE(guard.tryAcquire(b));
    now += 1ms;
    EXPECT_FALSE(guard.busy());
    guard.touch(a, 1);  // nor does the trickle bring a lapsed hold back
    EXPECT_FALSE(guard.busy());
    EXPECT_TRUE(guard.tryAcquire(b));

    // Small pieces count once they add up within the idle time-out: 4 x 16 KiB renews.
    for (int i = 0; i < 4; ++i) {
        now += 2s;
        guard.touch(b, 16 * 1024);
    }
    now += 9999ms;  // ten seconds after the fourth piece, not after the acquisition
    EXPECT_TRUE(guard.busy());
    EXPECT_FALSE(guard.tryAcquire(a));
    now += 1ms;
    EXPECT_FALSE(guard.busy());

    // Bytes from before a lapse do not add up with later ones.
    guard.touch(b, 48 * 1024);
    EXPECT_FALSE(guard.busy());
    guard.touch(b, 16 * 1024);
    EXPECT_FALSE(guard.busy());
    guard.touch(b, 64 * 1024);  // a whole renewal's worth brings the owner back
    EXPECT_TRUE(guard.busy());
}

TEST(BusyGuard, AnotherClientMayTakeOverAfterTheLongestHold) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    BusyGuard guard([&] { return now; }, BusyGuard::Limits{.maxHold = 60s});
    ASSERT_TRUE(guard.tryAcquire(a));
    // A moves data all the time and starts new requests: neither moves the start of its hold.
    for (int second = 1; second < 60; ++second) {
        now += 1s;
        guard.touch(a, kOneMiB);
        if (second % 13 == 0) {
            EXPECT_TRUE(guard.tryAcquire(a));
        }
        EXPECT_FALSE(guard.tryAcquire(b)) << second;
    }
    now += 1s;  // sixty seconds of A
    guard.touch(a, kOneMiB);
    EXPECT_TRUE(guard.busy());
    EXPECT_EQ(guard.ownerIp(), a);  // nobody else asked: A keeps it
    EXPECT_TRUE(guard.tryAcquire(b));
    EXPECT_EQ(guard.ownerIp(), b);
    guard.touch(a, kOneMiB);  // A's transfers still in flight renew nothing now
    EXPECT_FALSE(guard.tryAcquire(a));

    // B's own hold starts at its take-over.
    now += 59s;
    guard.touch(b, kOneMiB);
    EXPECT_FALSE(guard.tryAcquire(a));
    now += 1s;
    EXPECT_TRUE(guard.tryAcquire(a));

    // After a lapse, a new hold starts afresh even for the same client.
    now += 10s;
    EXPECT_FALSE(guard.busy());
    ASSERT_TRUE(guard.tryAcquire(a));
    for (int i = 0; i < 11; ++i) {
        now += 5s;
        guard.touch(a, kOneMiB);
    }
    now += 4s;
    EXPECT_FALSE(guard.tryAcquire(b));
    now += 1s;
    EXPECT_TRUE(guard.tryAcquire(b));
}

TEST(BusyGuard, EachTestPostsOneResultAndItsTrailingDataDoesNotSpendTheNext) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    BusyGuard guard([&] { return now; });
    EXPECT_FALSE(guard.mayPostResult(a));  // no test, no result
    ASSERT_TRUE(guard.tryAcquire(a));
    guard.touch(a, 32 * 1024);
    EXPECT_FALSE(guard.mayPostResult(a));  // too little data for a test
    guard.touch(a, kOneMiB);
    EXPECT_FALSE(guard.mayPostResult(b));
    ASSERT_TRUE(guard.mayPostResult(a));
    guard.resultPosted(a);
    EXPECT_FALSE(guard.mayPostResult(a));  // once

    // Uploads of the finished test still arrive after the post; they renew nothing.
    guard.touch(a, kOneMiB);
    EXPECT_FALSE(guard.busy());
    EXPECT_TRUE(guard.tryAcquire(b));  // the server is free at once
    now += 10s;

    // The same client's next test, started while its old data still trickles in, posts again.
    ASSERT_TRUE(guard.tryAcquire(a));
    guard.touch(a, kOneMiB);
    now += 59s;
    EXPECT_TRUE(guard.mayPostResult(a));
    now += 1s + 1ms;  // past the result window after its last data
    EXPECT_FALSE(guard.mayPostResult(a));
}

}  // namespace
}  // namespace tarvik
