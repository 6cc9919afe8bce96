#include "platform/sysfs_net.h"

#include "support/sysfs_tree.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// A desktop with a NIC, Wi-Fi and the usual virtual interfaces, a NAS whose LAN address sits on
// a bridge over its port, a bond, a VLAN, and a bridge stacked on a bond.
class SysfsNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.add("lo", {.type = 772, .operstate = "unknown"});
        tree.add("enp3s0", {.device = true, .carrier = "1", .operstate = "up"});
        tree.add("wlp2s0", {.device = true, .wireless = true, .carrier = "1"});
        tree.add("eth0", {.device = true, .carrier = "1"});
        tree.add("br0", {.carrier = "1", .bridgePorts = {"eth0"}, .lower = {"eth0"}});
        tree.add("vethab12", {.carrier = "1"});
        tree.add("br-0123456789ab", {.carrier = "1", .bridgePorts = {"vethab12"}});
        tree.add("docker0", {.carrier = "0", .operstate = "down"});
        tree.add("eno1", {.device = true, .carrier = "1"});
        tree.add("eno2", {.device = true, .carrier = "0"});
        tree.add("bond0", {.carrier = "1", .bondSlaves = {"eno1", "eno2"}});
        tree.add("vmbr0", {.carrier = "1", .bridgePorts = {"bond0"}});
        tree.add("enp3s0.10", {.carrier = "1", .lower = {"enp3s0"}});
        tree.add("wg0", {.type = 65534, .operstate = "unknown"});
        tree.add("unplugged0", {.device = true, .operstate = "lowerlayerdown"});
        tree.add("admindown0", {.device = true, .operstate = "down"});
        // A loop (impossible in the kernel) must not hang the walk.
        tree.add("loopa", {.lower = {"loopb"}});
        tree.add("loopb", {.lower = {"loopa"}});
    }

    testing::SysfsTree tree;
};

TEST_F(SysfsNetTest, BackedByADeviceOfItsOwnOrOneBelowIt) {
    const SysfsNet sysfs(tree.root());
    const struct {
        const char* name;
        bool backed;
    } cases[] = {
        {"enp3s0", true},     {"wlp2s0", true},
        {"br0", true},        {"bond0", true},
        {"vmbr0", true},      {"enp3s0.10", true},
        {"lo", false},        {"vethab12", false},
        {"docker0", false},   {"br-0123456789ab", false},
        {"wg0", false},       {"loopa", false},
        {"missing0", false},  {"..", false},
        {"../../etc", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sysfs.backedByDevice(QString::fromUtf8(c.name)), c.backed) << c.name;
    }
}

TEST_F(SysfsNetTest, CarrierFromTheCarrierFileElseOperstate) {
    const SysfsNet sysfs(tree.root());
    const struct {
        const char* name;
        bool carrier;
    } cases[] = {
        {"enp3s0", true},      {"eno2", false},    {"docker0", false},
        {"lo", true},          {"wg0", true},      {"unplugged0", false},
        {"admindown0", false}, {"missing0", true}, {"../x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sysfs.hasCarrier(QString::fromUtf8(c.name)), c.carrier) << c.name;
    }
}

TEST_F(SysfsNetTest, LowerLinksFromBridgePortsBondSlavesAndLowerLinks) {
    const SysfsNet sysfs(tree.root());
    EXPECT_EQ(sysfs.lowerLinks("br0"), QStringList{"eth0"});
    EXPECT_EQ(sysfs.lowerLinks("bond0"), (QStringList{"eno1", "eno2"}));
    EXPECT_EQ(sysfs.lowerLinks("vmbr0"), QStringList{"bond0"});
    EXPECT_EQ(sysfs.lowerLinks("enp3s0.10"), QStringList{"enp3s0"});
    EXPECT_TRUE(sysfs.lowerLinks("enp3s0").isEmpty());
    EXPECT_TRUE(sysfs.lowerLinks("missing0").isEmpty());
}

}  // namespace
}  // namespace tarvik
