#include "server/busy_guard.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

TEST(BusyGuard, OwnershipLapsesTenSecondsAfterTheLastActivity) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    BusyGuard guard([&] { return now; });
    const QString a = QStringLiteral("192.168.1.2");
    const QString b = QStringLiteral("192.168.1.3");

    EXPECT_FALSE(guard.busy());
    EXPECT_EQ(guard.ownerIp(), std::nullopt);
    EXPECT_TRUE(guard.tryAcquire(a));
    EXPECT_EQ(guard.ownerIp(), a);

    now += 5s;
    guard.touch(a);  // A's data keeps it
    now += 9s;
    EXPECT_FALSE(guard.tryAcquire(b));
    guard.touch(b);  // B's data changes nothing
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

}  // namespace
}  // namespace tarvik
