#include "platform/linux/linux_connectivity.h"

#include "support/sysfs_tree.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using Interface = testing::SysfsTree::Interface;

class LinuxConnectivityTest : public ::testing::Test {
protected:
    LinuxConnectivity connectivity(QStringList active) const {
        return LinuxConnectivity(tree.root(), [active] { return active; });
    }

    testing::SysfsTree tree;
};

TEST_F(LinuxConnectivityTest, ClassifiesEachKindOfInterface) {
    tree.add("lo", {.type = 772});
    tree.add("enp3s0", {.device = true});
    tree.add("wlp2s0", {.device = true, .wireless = true});
    tree.add("wwan0", {.device = true, .uevent = "DEVTYPE=wwan\n"});
    tree.add("br0", {.uevent = "DEVTYPE=bridge\n"});
    tree.add("veth1", {});
    tree.add("ib0", {.type = 32, .device = true});

    const struct {
        const char* name;
        std::optional<ConnectivityKind> kind;
    } cases[] = {
        {"lo", std::nullopt},
        {"enp3s0", ConnectivityKind::ethernet},
        {"wlp2s0", ConnectivityKind::wifi},
        {"wwan0", ConnectivityKind::mobile},
        {"br0", std::nullopt},
        {"veth1", std::nullopt},
        {"ib0", std::nullopt},
        {"missing0", std::nullopt},
        {"../../etc", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxConnectivity::kindOf(tree.root(), QString::fromUtf8(c.name)), c.kind)
            << c.name;
    }
}

TEST_F(LinuxConnectivityTest, OnlyActiveInterfacesCount) {
    tree.add("enp3s0", {.device = true});
    tree.add("wlp2s0", {.device = true, .wireless = true});
    tree.add("wwan0", {.device = true, .uevent = "DEVTYPE=wwan\n"});

    using K = ConnectivityKind;
    EXPECT_EQ(connectivity({"lo", "wlp2s0"}).activeKinds(), ConnectivityKinds(K::wifi));
    EXPECT_EQ(connectivity({"enp3s0", "wlp2s0", "wwan0"}).activeKinds(),
              K::ethernet | K::wifi | K::mobile);
    EXPECT_EQ(connectivity({}).activeKinds(), ConnectivityKinds());
}

// An unplugged port keeps its static address and stays "up"; only carrier tells it is not
// connected. A NAS's bridge holds its address while the port below carries the traffic.
TEST_F(LinuxConnectivityTest, EthernetNeedsCarrierAndIsFoundThroughBridgesAndBonds) {
    tree.add("enp3s0", {.device = true, .carrier = "0", .operstate = "down"});
    tree.add("wlp2s0", {.device = true, .wireless = true, .carrier = "1", .operstate = "up"});
    tree.add("eth0", {.device = true, .carrier = "1", .operstate = "up"});
    tree.add("br0", {.uevent = "DEVTYPE=bridge\n", .carrier = "1", .bridgePorts = {"eth0"}});
    tree.add("eth1", {.device = true, .carrier = "0"});
    tree.add("br1", {.uevent = "DEVTYPE=bridge\n", .carrier = "1", .bridgePorts = {"eth1"}});
    tree.add("eth2", {.device = true, .carrier = "1"});
    tree.add("bond0", {.carrier = "1", .bondSlaves = {"eth2"}, .lower = {"eth2"}});
    tree.add("vethab12", {.carrier = "1"});
    tree.add("br-0123456789ab", {.carrier = "1", .bridgePorts = {"vethab12"}});

    using K = ConnectivityKind;
    EXPECT_EQ(connectivity({"enp3s0", "wlp2s0"}).activeKinds(), ConnectivityKinds(K::wifi));
    EXPECT_EQ(connectivity({"enp3s0"}).activeKinds(), ConnectivityKinds());
    EXPECT_EQ(connectivity({"br0"}).activeKinds(), ConnectivityKinds(K::ethernet));
    EXPECT_EQ(connectivity({"br1"}).activeKinds(), ConnectivityKinds());
    EXPECT_EQ(connectivity({"bond0"}).activeKinds(), ConnectivityKinds(K::ethernet));
    EXPECT_EQ(connectivity({"br-0123456789ab"}).activeKinds(), ConnectivityKinds());
}

}  // namespace
}  // namespace tarvik
