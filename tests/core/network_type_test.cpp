#include "core/network_type.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvik {
namespace {

TEST(NetworkType, EthernetThenWifiThenCellular) {
    using K = ConnectivityKind;
    const struct {
        ConnectivityKinds kinds;
        const char* word;
    } cases[] = {
        {K::Wifi | K::Ethernet, "ethernet"},
        {K::Ethernet, "ethernet"},
        {K::Wifi | K::Mobile, "wifi"},
        {K::Mobile, "cellular"},
        {{}, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currentNetworkType([&] { return c.kinds; }), QString::fromUtf8(c.word));
    }
}

TEST(NetworkType, FailingLookupReachesTheCaller) {
    EXPECT_THROW(currentNetworkType([]() -> ConnectivityKinds {
                     throw std::runtime_error("no connectivity service");
                 }),
                 std::runtime_error);
}

}  // namespace
}  // namespace tarvik
