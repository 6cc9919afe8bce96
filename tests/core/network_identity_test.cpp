#include "core/network_identity.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(NetworkIdentity, SlashTwentyFourOfPrivateAddressesOnly) {
    EXPECT_EQ(networkIdentityForIpv4(QStringLiteral("10.1.2.3")), QStringLiteral("10.1.2.0/24"));
    EXPECT_EQ(networkIdentityForIpv4(QStringLiteral("192.168.1.20")),
              QStringLiteral("192.168.1.0/24"));
    // The first three parts are kept as written.
    EXPECT_EQ(networkIdentityForIpv4(QStringLiteral("10.01.2.3")), QStringLiteral("10.01.2.0/24"));
    EXPECT_EQ(networkIdentityForIpv4(QStringLiteral("8.8.8.8")), std::nullopt);
    EXPECT_EQ(networkIdentityForIpv4(QStringLiteral("127.0.0.1")), std::nullopt);
    EXPECT_EQ(networkIdentityForIpv4(QStringLiteral("garbage")), std::nullopt);
    EXPECT_EQ(networkIdentityForIpv4(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tarvik
