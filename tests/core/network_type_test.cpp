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
        {K::wifi | K::ethernet, "ethernet"},
        {K::ethernet, "ethernet"},
        {K::wifi | K::mobile, "wifi"},
        {K::mobile, "cellular"},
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
