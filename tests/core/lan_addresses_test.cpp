#include "core/lan_addresses.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(LanCandidates, RanksByRangeThenTextAndSkipsVirtualInterfaces) {
    const std::vector<InterfaceRecord> interfaces{
        {QStringLiteral("en0"), {QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.20")}},
        {QStringLiteral("bridge100"), {QStringLiteral("172.20.10.2")}},
        {QStringLiteral("utun3"), {QStringLiteral("192.168.50.1")}},
    };
    EXPECT_EQ(lanIpv4Candidates(interfaces),
              (QStringList{"192.168.1.20", "172.20.10.2", "10.0.0.5"}));
}

TEST(LanCandidates, TextOrderDuplicatesAndNonPrivate) {
    const std::vector<InterfaceRecord> interfaces{
        {QStringLiteral("eth0"),
         {QStringLiteral("192.168.1.9"), QStringLiteral("127.0.0.1"), QStringLiteral("8.8.8.8"),
          QStringLiteral("169.254.3.4"), QStringLiteral("100.64.0.1"), QStringLiteral("fe80::1")}},
        {QStringLiteral("eth1"), {QStringLiteral("192.168.1.10"), QStringLiteral("192.168.1.9")}},
    };
    EXPECT_EQ(lanIpv4Candidates(interfaces), (QStringList{"192.168.1.10", "192.168.1.9"}));
    EXPECT_TRUE(lanIpv4Candidates({}).isEmpty());
}

TEST(LanCandidates, ExcludedNameFragmentsMatchAnywhereIgnoringCase) {
    const char* excluded[] = {
        "WG0",        "awg1",      "pdp_ip0",   "rmnet_data0", "ccmni1",          "utun2",
        "ipsec0",     "ppp0",      "tun0",      "tap3",        "vEthernet (WSL)", "veth12ab",
        "docker0",    "vmnet8",    "virbr0",    "vboxnet0",    "VirtualBox Host", "Hyper-V",
        "VMware Net", "zerotier9", "tailscale0"};
    for (const char* name : excluded) {
        const std::vector<InterfaceRecord> one{
            {QString::fromUtf8(name), {QStringLiteral("192.168.7.7")}}};
        EXPECT_TRUE(lanIpv4Candidates(one).isEmpty()) << name;
    }
    const std::vector<InterfaceRecord> kept{{QStringLiteral("enp3s0"), {"192.168.7.7"}},
                                            {QStringLiteral("wlan0"), {"10.1.1.1"}}};
    EXPECT_EQ(lanIpv4Candidates(kept), (QStringList{"192.168.7.7", "10.1.1.1"}));
}

TEST(LanCandidates, LinuxContainerAndOverlayNamesAreExcludedByNameOrPrefix) {
    const struct {
        const char* name;
        bool excluded;
    } cases[] = {
        {"br-0123456789ab", true},  // a Docker user network
        {"BR-3F2A9C1B7D4E", true},
        {"lxcbr0", true},
        {"lxdbr0", true},
        {"incusbr0", true},
        {"cni-podman0", true},
        {"podman0", true},
        {"zt3jn4ab7c", true},
        {"ztabcdef12", true},
        {"br-lan", false},  // OpenWrt's LAN bridge is not Docker's
        {"br-0123456789", false},
        {"br-0123456789abc", false},
        {"br0", false},
        {"vmbr0", false},
        {"lanzt0", false},
        {"enp3s0", false},
        {"eth0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isExcludedInterface(QString::fromUtf8(c.name)), c.excluded) << c.name;
    }
}

// What Linux says about each interface decides before the address range does: a device-backed
// interface (or a bridge or bond over one) first, then virtual ones; no carrier, no candidate.
TEST(LanCandidates, DeviceBackedBeforeVirtualAndNothingWithoutCarrier) {
    using B = InterfaceBacking;
    using C = Carrier;
    const InterfaceRecord lo{"lo", {"127.0.0.1"}, B::virtualOnly};
    const struct {
        const char* scenario;
        std::vector<InterfaceRecord> interfaces;
        QStringList expected;
    } cases[] = {
        {"desktop on 10.x beside Docker, LXC and a custom-named container bridge",
         {lo,
          {"enp3s0", {"10.0.0.5"}, B::device},
          {"docker0", {"172.17.0.1"}, B::virtualOnly},
          {"br-3f2a9c1b7d4e", {"172.18.0.1"}, B::virtualOnly},
          {"lxcbr0", {"10.0.3.1"}, B::virtualOnly},
          {"mynet0", {"192.168.100.1"}, B::virtualOnly}},
         {"10.0.0.5", "192.168.100.1"}},
        {"NAS: br0 over eth0 holds the address, a VM bridge beside it",
         {lo,
          {"eth0", {}, B::device},
          {"br0", {"10.1.1.2"}, B::device},
          {"vmbr9", {"192.168.122.1"}, B::virtualOnly}},
         {"10.1.1.2", "192.168.122.1"}},
        {"unplugged port keeps its static address; Wi-Fi carries the LAN",
         {{"enp3s0", {"192.168.1.50"}, B::device, C::absent},
          {"wlp2s0", {"10.0.0.7"}, B::device, C::present}},
         {"10.0.0.7"}},
        {"idle Docker bridge without carrier, nothing else",
         {lo, {"virtbr7", {"172.17.0.1"}, B::virtualOnly, C::absent}},
         {}},
        {"every interface virtual (a container, a namespace): the LAN is still found",
         {lo,
          {"eth0", {"10.77.0.2"}, B::virtualOnly},
          {"br-5e1f0c3a9b27", {"172.18.0.1"}, B::virtualOnly},
          {"lan1", {"192.168.77.2"}, B::virtualOnly, C::absent}},
         {"10.77.0.2"}},
        {"within a rank the range order stays: 192.168, then 172.16-31, then 10",
         {{"eth0", {"10.0.0.5", "192.168.1.20"}, B::device},
          {"eth1", {"172.20.10.2"}, B::device},
          {"lan0", {"192.168.9.1", "10.9.9.9"}, B::virtualOnly},
          {"lan1", {"172.30.0.1"}, B::virtualOnly}},
         {"192.168.1.20", "172.20.10.2", "10.0.0.5", "192.168.9.1", "172.30.0.1", "10.9.9.9"}},
        {"an address on a virtual and a device-backed interface takes the better rank",
         {{"lan0", {"192.168.5.5"}, B::virtualOnly},
          {"eth0", {"10.0.0.5"}, B::device},
          {"eth1", {"192.168.5.5"}, B::device}},
         {"192.168.5.5", "10.0.0.5"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lanIpv4Candidates(c.interfaces), c.expected) << c.scenario;
    }
}

TEST(PrivateV4, Ranges) {
    const struct {
        const char* address;
        bool isPrivate;
    } cases[] = {
        {"10.0.0.1", true},    {"10.255.255.255", true},
        {"172.16.0.1", true},  {"172.31.255.255", true},
        {"172.15.0.1", false}, {"172.32.0.1", false},
        {"192.168.0.1", true}, {"192.169.0.1", false},
        {"127.0.0.1", false},  {"169.254.1.1", false},
        {"100.64.0.1", false}, {"8.8.8.8", false},
        {"10.0.0", false},     {"10.0.0.1.2", false},
        {"10..0.1", false},    {"10.0.0.256", false},
        {"10.0.0.-1", false},  {"10.0.0.x", false},
        {"", false},           {"10.0.0.01", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPrivateV4(QString::fromUtf8(c.address)), c.isPrivate) << c.address;
    }
}

TEST(RangeRank, ByFirstOctet) {
    EXPECT_EQ(_rangeRank(QStringLiteral("192.168.0.1")), 0);
    EXPECT_EQ(_rangeRank(QStringLiteral("172.16.0.1")), 1);
    EXPECT_EQ(_rangeRank(QStringLiteral("10.0.0.1")), 2);
}

TEST(CanonicalHost, BracketsMappedAddressesAndCase) {
    const struct {
        const char* host;
        const char* canonical;
    } cases[] = {
        {"[::ffff:192.168.1.7]", "192.168.1.7"},
        {" LOCALHOST ", "localhost"},
        {"[::1]", "::1"},
        {"::ffff:not-an-ip", "::ffff:not-an-ip"},
        {"[", "["},
        {"[]", ""},
        {"FE80::1", "fe80::1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_canonicalHost(QString::fromUtf8(c.host)), QString::fromUtf8(c.canonical))
            << c.host;
    }
}

TEST(LoopbackHost, Table) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},       {"LOCALHOST ", true},       {"127.0.0.1", true},
        {"127.255.0.9", true},     {"128.0.0.1", false},       {"::1", true},
        {"[::1]", true},           {"0:0:0:0:0:0:0:1", true},  {"0000:0:0:0:0:0:0:0001", true},
        {"0::1", false},           {"0:0:0:0:0:0:1:1", false}, {"0:0:0:0:0:0:0:2", false},
        {"0:0:0:0:0:0::1", false}, {"g:0:0:0:0:0:0:1", false}, {"", false},
        {"192.168.1.2", false},    {"::ffff:127.0.0.1", true}, {"example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLoopbackHost(QString::fromUtf8(c.host)), c.loopback) << c.host;
    }
}

TEST(SameHostPeer, Table) {
    const QStringList own{"192.168.1.7", "10.0.0.3"};
    EXPECT_TRUE(isSameHostPeer(QStringLiteral("[::ffff:192.168.1.7]"), own));
    EXPECT_TRUE(isSameHostPeer(QStringLiteral(" 10.0.0.3 "), own));
    EXPECT_TRUE(isSameHostPeer(QStringLiteral("127.0.0.1"), {}));
    EXPECT_FALSE(isSameHostPeer(QStringLiteral("192.168.1.8"), own));
    EXPECT_FALSE(isSameHostPeer(std::nullopt, own));
    EXPECT_FALSE(isSameHostPeer(QStringLiteral("   "), own));
    EXPECT_FALSE(isSameHostPeer(QStringLiteral("unknown"), own));
    EXPECT_TRUE(isSameHostPeer(QStringLiteral("unknown"), QStringList{"unknown"}));
}

TEST(SameHostPeer, OwnIpv6AddressesWhateverTheirSpellingAndZone) {
    const QStringList own{"192.168.1.7", "fd00::2", "fe80::1c2:3ff:fe04:506"};
    const struct {
        const char* peer;
        bool same;
    } cases[] = {
        {"fd00::2", true},
        {"[fd00::2]", true},
        {"FD00:0:0::0002", true},
        {"fe80::1c2:3ff:fe04:506%lan0", true},
        {"fd00::3", false},
        {"fe80::1", false},
        {"::1", true},
        {"::ffff:192.168.1.7", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSameHostPeer(QString::fromUtf8(c.peer), own), c.same) << c.peer;
    }
    // This machine's own addresses come without zones, as the peers' are compared.
    for (const QString& address : detectOwnIpv6Addresses()) {
        EXPECT_FALSE(address.contains(u'%')) << address.toStdString();
        EXPECT_TRUE(address.contains(u':')) << address.toStdString();
    }
}

}  // namespace
}  // namespace tarvik
