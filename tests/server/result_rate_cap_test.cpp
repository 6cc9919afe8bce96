#include "server/result_rate_cap.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// IPv4 peers count by their address whatever form they arrive in; IPv6 peers by their /64,
// because a host may pick a new address in it at will.
TEST(ResultRateCapTest, AddressesAreCountedByHostOrSlash64) {
    const struct {
        const char* ip;
        const char* key;
    } cases[] = {
        {"192.168.1.23", "192.168.1.23"},
        {"::ffff:192.168.1.23", "192.168.1.23"},
        {"fd00:1:2:3:aaaa:bbbb:cccc:dddd", "fd00:1:2:3::/64"},
        {"fd00:1:2:3::1", "fd00:1:2:3::/64"},
        {"fe80::1", "fe80::/64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultRateCap::counterKey(QString::fromLatin1(c.ip)), QString::fromLatin1(c.key))
            << c.ip;
    }
}

TEST(ResultRateCapTest, AWindowOfAnHourSlides) {
    std::chrono::steady_clock::time_point now{};
    ResultRateCap cap([&now] { return now; }, 2);
    EXPECT_TRUE(cap.take(QStringLiteral("fd00::1")));
    now += 30min;
    EXPECT_TRUE(cap.take(QStringLiteral("fd00::2")));  // the same /64
    EXPECT_FALSE(cap.take(QStringLiteral("fd00::3")));
    EXPECT_TRUE(cap.take(QStringLiteral("fd00:0:0:1::1")));  // another /64
    now += 30min;                                            // the first has left the window
    EXPECT_TRUE(cap.take(QStringLiteral("fd00::4")));
    EXPECT_FALSE(cap.take(QStringLiteral("fd00::4")));
}

}  // namespace
}  // namespace tarvik
