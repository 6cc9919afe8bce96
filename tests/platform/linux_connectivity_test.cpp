#include "platform/linux/linux_connectivity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// A miniature /sys/class/net: each interface a folder with the entries the kernel would show.
class SysfsFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_root.isValid()); }

    void addInterface(const QString& name, int type, bool device, bool wireless = false,
                      const QByteArray& uevent = {}) {
        const QString dir = _root.path() + QStringLiteral("/class/net/") + name;
        ASSERT_TRUE(QDir().mkpath(dir));
        write(dir + QStringLiteral("/type"), QByteArray::number(type) + '\n');
        write(dir + QStringLiteral("/uevent"),
              QByteArrayLiteral("INTERFACE=") + name.toUtf8() + '\n' + uevent);
        if (device) {
            // The kernel makes this a link to the bus device; a link into the tree is enough.
            ASSERT_TRUE(QDir().mkpath(_root.path() + QStringLiteral("/devices/") + name));
            ASSERT_TRUE(QFile::link(_root.path() + QStringLiteral("/devices/") + name,
                                    dir + QStringLiteral("/device")));
        }
        if (wireless) {
            ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/wireless")));
        }
    }

    LinuxConnectivity connectivity(QStringList active) const {
        return LinuxConnectivity(_root.path(), [active] { return active; });
    }

    QString root() const { return _root.path(); }

private:
    static void write(const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QTemporaryDir _root;
};

TEST_F(SysfsFixture, ClassifiesEachKindOfInterface) {
    addInterface(QStringLiteral("lo"), 772, false);
    addInterface(QStringLiteral("enp3s0"), 1, true);
    addInterface(QStringLiteral("wlp2s0"), 1, true, true);
    addInterface(QStringLiteral("wwan0"), 1, true, false, "DEVTYPE=wwan\n");
    addInterface(QStringLiteral("br0"), 1, false, false, "DEVTYPE=bridge\n");
    addInterface(QStringLiteral("veth1"), 1, false);
    addInterface(QStringLiteral("ib0"), 32, true);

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
        EXPECT_EQ(LinuxConnectivity::kindOf(root(), QString::fromUtf8(c.name)), c.kind) << c.name;
    }
}

TEST_F(SysfsFixture, OnlyActiveInterfacesCount) {
    addInterface(QStringLiteral("enp3s0"), 1, true);
    addInterface(QStringLiteral("wlp2s0"), 1, true, true);
    addInterface(QStringLiteral("wwan0"), 1, true, false, "DEVTYPE=wwan\n");

    using K = ConnectivityKind;
    EXPECT_EQ(connectivity({"lo", "wlp2s0"}).activeKinds(), ConnectivityKinds(K::wifi));
    EXPECT_EQ(connectivity({"enp3s0", "wlp2s0", "wwan0"}).activeKinds(),
              K::ethernet | K::wifi | K::mobile);
    EXPECT_EQ(connectivity({}).activeKinds(), ConnectivityKinds());
}

}  // namespace
}  // namespace tarvik
