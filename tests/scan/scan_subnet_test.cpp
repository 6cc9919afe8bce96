// Subnets a scan covers: CIDR text, the addresses swept, and which of this machine's networks a
// scan takes by default or when the user names one.
#include "scan/scan_subnet.h"
#include "scan/scan_network.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ScanSubnet, ReadsCidrTextAndCountsItsHosts) {
    const struct {
        const char* text;
        const char* network;  // nullptr: not a subnet
        qint64 hosts;
        const char* first;
        const char* last;
    } cases[] = {
        {"192.168.77.0/24", "192.168.77.0/24", 254, "192.168.77.1", "192.168.77.254"},
        {"192.168.77.5/24", "192.168.77.0/24", 254, "192.168.77.1", "192.168.77.254"},
        {"10.1.2.3/22", "10.1.0.0/22", 1022, "10.1.0.1", "10.1.3.254"},
        {"10.1.2.3/23", "10.1.2.0/23", 510, "10.1.2.1", "10.1.3.254"},
        {"10.1.2.3/30", "10.1.2.0/30", 2, "10.1.2.1", "10.1.2.2"},
        {"10.1.2.3/31", "10.1.2.2/31", 2, "10.1.2.2", "10.1.2.3"},
        {"010.001.002.003/24", "10.1.2.0/24", 254, "10.1.2.1", "10.1.2.254"},
        {"10.1.2.3", nullptr, 0, nullptr, nullptr},
        {"10.1.2.3/33", nullptr, 0, nullptr, nullptr},
        {"10.1.2.3/-1", nullptr, 0, nullptr, nullptr},
        {"10.1.2.3/ 24", nullptr, 0, nullptr, nullptr},
        {"10.1.2.3/24/1", nullptr, 0, nullptr, nullptr},
        {"10.1.2.256/24", nullptr, 0, nullptr, nullptr},
        {"printer/24", nullptr, 0, nullptr, nullptr},
        {"", nullptr, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ScanSubnet> subnet = ScanSubnet::fromCidr(QString::fromLatin1(c.text));
        ASSERT_EQ(subnet.has_value(), c.network != nullptr);
        if (!subnet) {
            continue;
        }
        EXPECT_EQ(subnet->text(), c.network);
        EXPECT_EQ(subnet->hostCount(), c.hosts);
        const QStringList hosts = subnet->hosts();
        ASSERT_EQ(hosts.size(), c.hosts);
        EXPECT_EQ(hosts.first(), c.first);
        EXPECT_EQ(hosts.last(), c.last);
    }
}

TEST(ScanSubnet, HoldsItsAddressesAndTheNetworksWithinIt) {
    const ScanSubnet wide = *ScanSubnet::fromCidr(QStringLiteral("10.1.0.0/22"));
    EXPECT_TRUE(wide.contains(QStringLiteral("10.1.0.0")));
    EXPECT_TRUE(wide.contains(QStringLiteral("10.1.3.255")));
    EXPECT_FALSE(wide.contains(QStringLiteral("10.1.4.0")));
    EXPECT_FALSE(wide.contains(QStringLiteral("printer.local")));
    EXPECT_TRUE(wide.covers(*ScanSubnet::fromCidr(QStringLiteral("10.1.2.0/24"))));
    EXPECT_TRUE(wide.covers(wide));
    EXPECT_FALSE(wide.covers(*ScanSubnet::fromCidr(QStringLiteral("10.1.0.0/21"))));
    EXPECT_FALSE(wide.covers(*ScanSubnet::fromCidr(QStringLiteral("10.1.4.0/24"))));
}

InterfaceRecord lan(const char* name, QStringList addresses, QList<int> prefixes,
                    InterfaceBacking backing = InterfaceBacking::device) {
    return {QString::fromLatin1(name), std::move(addresses), backing, Carrier::present,
            std::move(prefixes)};
}

QStringList labelsOf(const QList<ScanNetwork>& networks) {
    QStringList labels;
    for (const ScanNetwork& network : networks) {
        labels << network.label() + " (" + network.address + ")";
    }
    return labels;
}

TEST(ScanNetworks, OnePerSubnetInTheOrderOfTheLanAddressRule) {
    const std::vector<InterfaceRecord> interfaces{
        lan("tun0", {"10.8.0.2"}, {24}),  // a VPN: never a network to scan
        lan("eth0", {"10.0.5.7", "10.0.4.9"}, {23, 23}),
        lan("wlan0", {"192.168.77.20", "192.168.77.21"}, {24, 24}),
        lan("eth1", {"172.16.3.4"}, {16}),  // wider than one scan: the /24 around it
        lan("eth2", {"192.168.9.1"}, {}),   // prefix unknown: the /24 around it
        lan("eth3", {"192.168.50.5"}, {28}),
    };
    EXPECT_EQ(
        labelsOf(scanNetworksOf(interfaces)),
        (QStringList{"192.168.50.0/28 on eth3 (192.168.50.5)",
                     "192.168.77.0/24 on wlan0 (192.168.77.20)",
                     "192.168.9.0/24 on eth2 (192.168.9.1)", "172.16.3.0/24 on eth1 (172.16.3.4)",
                     "10.0.4.0/23 on eth0 (10.0.4.9)"}));
    EXPECT_TRUE(scanNetworksOf({lan("tun0", {"10.8.0.2"}, {24})}).isEmpty());
}

TEST(ScanNetworks, ANamedSubnetMustBeOneOfThisMachinesOrSaysWhyNot) {
    const std::vector<InterfaceRecord> interfaces{
        lan("wlan0", {"192.168.77.20"}, {24}),
        lan("eth0", {"10.0.5.7"}, {23}),
        lan("tun0", {"10.8.0.2"}, {24}),
    };
    const struct {
        const char* wanted;
        const char* network;  // the label chosen, or nullptr
        const char* address;
        const char* problem;  // a part of the reason, when refused
    } cases[] = {
        {"192.168.77.0/24", "192.168.77.0/24 on wlan0", "192.168.77.20", ""},
        {"10.0.4.0/23", "10.0.4.0/23 on eth0", "10.0.5.7", ""},
        // Narrower than the link: only that part is swept.
        {"10.0.5.0/24", "10.0.5.0/24 on eth0", "10.0.5.7", ""},
        {"10.0.4.0/22", nullptr, nullptr,
         "10.0.4.0/22 is wider than the network of eth0 (10.0.4.0/23)"},
        {"10.0.4.0/24", nullptr, nullptr,
         "This machine has no address on 10.0.4.0/24; its local networks: 192.168.77.0/24 on "
         "wlan0, 10.0.4.0/23 on eth0."},
        {"10.8.0.0/24", nullptr, nullptr, "10.8.0.0/24 is the network of tun0, which is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const SubnetChoice choice =
            chooseSubnet(*ScanSubnet::fromCidr(QString::fromLatin1(c.wanted)), interfaces);
        ASSERT_EQ(choice.network.has_value(), c.network != nullptr) << choice.problem.toStdString();
        if (choice.network) {
            EXPECT_EQ(choice.network->label(), c.network);
            EXPECT_EQ(choice.network->address, c.address);
            EXPECT_TRUE(choice.problem.isEmpty());
        } else {
            EXPECT_TRUE(choice.problem.contains(QString::fromLatin1(c.problem)))
                << choice.problem.toStdString();
        }
    }
}

}  // namespace
}  // namespace tarvik
