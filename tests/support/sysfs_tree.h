#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvik::testing {

// A miniature /sys/class/net in a temporary folder: each interface a folder with the entries the
// kernel would show for it.
class SysfsTree {
public:
    struct Interface {
        int type = 1;  // ARPHRD_ETHER
        bool device = false;
        bool wireless = false;
        QByteArray uevent = {};
        QByteArray carrier = {};    // "0", "1", or none when the kernel refuses to say
        QByteArray operstate = {};  // "up", "down", "lowerlayerdown", ... or none
        QStringList bridgePorts = {};
        QStringList bondSlaves = {};
        QStringList lower = {};  // lower_* links (VLANs, bonds and bridges have them)
    };

    SysfsTree() { EXPECT_TRUE(_root.isValid()); }

    QString root() const { return _root.path(); }

    void add(const QString& name, const Interface& iface) {
        const QString dir = _root.path() + QStringLiteral("/class/net/") + name;
        ASSERT_TRUE(QDir().mkpath(dir));
        write(dir + QStringLiteral("/type"), QByteArray::number(iface.type) + '\n');
        write(dir + QStringLiteral("/uevent"),
              QByteArrayLiteral("INTERFACE=") + name.toUtf8() + '\n' + iface.uevent);
        if (!iface.carrier.isEmpty()) {
            write(dir + QStringLiteral("/carrier"), iface.carrier + '\n');
        }
        if (!iface.operstate.isEmpty()) {
            write(dir + QStringLiteral("/operstate"), iface.operstate + '\n');
        }
        if (iface.device) {
            // The kernel makes this a link to the bus device; a link into the tree is enough.
            const QString target = _root.path() + QStringLiteral("/devices/") + name;
            ASSERT_TRUE(QDir().mkpath(target));
            ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/device")));
        }
        if (iface.wireless) {
            ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/wireless")));
        }
        for (const QString& port : iface.bridgePorts) {
            ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/brif/") + port));
        }
        if (!iface.bondSlaves.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/bonding")));
            write(dir + QStringLiteral("/bonding/slaves"),
                  iface.bondSlaves.join(u' ').toUtf8() + '\n');
        }
        for (const QString& member : iface.lower) {
            const QString target = _root.path() + QStringLiteral("/class/net/") + member;
            ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/lower_") + member));
        }
    }

private:
    static void write(const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QTemporaryDir _root;
};

}  // namespace tarvik::testing
