#include "platform/sysfs_net.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarvik {

namespace {

constexpr int kArphrdEther = 1;  // from <linux/if_arp.h>
// Bridge over bond over NIC is as deep as real set-ups go; the limit also ends a cycle.
constexpr int kMaxLowerDepth = 4;

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(4096).trimmed();
}

bool isWwan(const QString& dir) {
    const QList<QByteArray> lines = readSmallFile(dir + QStringLiteral("/uevent")).split('\n');
    return lines.contains(QByteArrayLiteral("DEVTYPE=wwan"));
}

void appendNew(QStringList& names, const QString& name) {
    if (!name.isEmpty() && !names.contains(name)) {
        names.append(name);
    }
}

}  // namespace

SysfsNet::SysfsNet(QString sysRoot) : _sysRoot(std::move(sysRoot)) {}

QString SysfsNet::_dir(const QString& name) const {
    // Interface names never hold a slash; refuse one rather than leave the tree.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String("..") ||
        name == QLatin1String(".")) {
        return {};
    }
    return _sysRoot + QStringLiteral("/class/net/") + name;
}

QStringList SysfsNet::lowerLinks(const QString& name) const {
    const QString dir = _dir(name);
    if (dir.isEmpty()) {
        return {};
    }
    QStringList lower;
    for (const QString& port :
         QDir(dir + QStringLiteral("/brif"))
             .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        appendNew(lower, port);
    }
    const QByteArray slaves = readSmallFile(dir + QStringLiteral("/bonding/slaves"));
    for (const QByteArray& slave : slaves.split(' ')) {
        appendNew(lower, QString::fromUtf8(slave.trimmed()));
    }
    static const QLatin1String kLowerPrefix("lower_");
    const QStringList links = QDir(dir).entryList(
        {kLowerPrefix + u'*'}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& link : links) {
        appendNew(lower, link.mid(kLowerPrefix.size()));
    }
    return lower;
}

bool SysfsNet::backedByDevice(const QString& name) const {
    return _backedByDevice(name, 0);
}

bool SysfsNet::_backedByDevice(const QString& name, int depth) const {
    const QString dir = _dir(name);
    if (dir.isEmpty()) {
        return false;
    }
    if (QFileInfo::exists(dir + QStringLiteral("/device"))) {
        return true;
    }
    if (depth >= kMaxLowerDepth) {
        return false;
    }
    const QStringList lower = lowerLinks(name);
    return std::any_of(lower.begin(), lower.end(),
                       [&](const QString& member) { return _backedByDevice(member, depth + 1); });
}

bool SysfsNet::hasCarrier(const QString& name) const {
    const QString dir = _dir(name);
    if (dir.isEmpty()) {
        return false;
    }
    const QByteArray carrier = readSmallFile(dir + QStringLiteral("/carrier"));
    if (carrier == "0") {
        return false;
    }
    if (carrier == "1") {
        return true;
    }
    const QByteArray operstate = readSmallFile(dir + QStringLiteral("/operstate"));
    return operstate != "down" && operstate != "lowerlayerdown" && operstate != "notpresent";
}

std::optional<ConnectivityKind> SysfsNet::connectivityKind(const QString& name) const {
    return _connectivityKind(name, 0);
}

std::optional<ConnectivityKind> SysfsNet::_ownKind(const QString& dir) const {
    if (QFileInfo::exists(dir + QStringLiteral("/wireless")) ||
        QFileInfo::exists(dir + QStringLiteral("/phy80211"))) {
        return ConnectivityKind::wifi;
    }
    if (isWwan(dir)) {
        return ConnectivityKind::mobile;
    }
    const bool hasDevice = QFileInfo::exists(dir + QStringLiteral("/device"));
    const bool etherType = readSmallFile(dir + QStringLiteral("/type")).toInt() == kArphrdEther;
    if (hasDevice && etherType) {
        return ConnectivityKind::ethernet;
    }
    return std::nullopt;
}

std::optional<ConnectivityKind> SysfsNet::_connectivityKind(const QString& name, int depth) const {
    const QString dir = _dir(name);
    if (dir.isEmpty() || !hasCarrier(name)) {
        return std::nullopt;
    }
    if (const auto own = _ownKind(dir)) {
        return own;
    }
    if (depth >= kMaxLowerDepth) {
        return std::nullopt;
    }
    // A bridge or bond carries what its connected members carry: br0 over eth0 is Ethernet.
    for (const QString& member : lowerLinks(name)) {
        if (const auto kind = _connectivityKind(member, depth + 1)) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace tarvik
