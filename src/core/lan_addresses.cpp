#include "core/lan_addresses.h"

#include "platform/sysfs_net.h"

#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace tarvik {

namespace {

// Interfaces whose lower-cased name contains any of these are tunnels, VPNs, virtual machines or
// mobile data links, never the LAN the user means. A link named "veth..." is the host's end of a
// container's link; the container's own end is named eth0 (or anything but veth), and is kept.
constexpr std::array<const char*, 20> kExcludedFragments{
    "pdp_ip",     "rmnet",     "ccmni",  "utun",     "ipsec",     "ppp",   "tun",
    "tap",        "vethernet", "veth",   "docker",   "vmnet",     "virbr", "vboxnet",
    "virtualbox", "hyper-v",   "vmware", "zerotier", "tailscale", "wg",
};
// Linux's container bridges: LXC, LXD, Incus and Podman (cni-podman0, podman0). Their addresses
// lead to this machine's containers, which no other device on the LAN reaches.
constexpr std::array<const char*, 4> kContainerBridgeFragments{"lxcbr", "lxdbr", "incusbr",
                                                               "podman"};

template <std::size_t N>
bool containsAny(const QString& lowered, const std::array<const char*, N>& fragments) {
    return std::any_of(fragments.begin(), fragments.end(), [&](const char* fragment) {
        return lowered.contains(QLatin1String(fragment));
    });
}

// Docker names a user network's bridge "br-" and the first 12 hex digits of the network's id;
// other bridges named "br-..." (OpenWrt's br-lan) are someone's LAN.
bool isDockerNetworkBridge(const QString& lowered) {
    static const QLatin1String kPrefix("br-");
    if (!lowered.startsWith(kPrefix) || lowered.size() != kPrefix.size() + 12) {
        return false;
    }
    const QStringView id = QStringView(lowered).mid(kPrefix.size());
    return std::all_of(id.begin(), id.end(),
                       [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

// ZeroTier's interfaces are "zt" and a network-derived suffix; only the prefix tells them, so a
// name merely containing "zt" is kept.
bool isZeroTier(const QString& lowered) {
    return lowered.startsWith(QLatin1String("zt"));
}

// Device-backed interfaces first: on a desktop the LAN is on its NIC or Wi-Fi card, and every
// virtual interface that the names above do not catch comes after.
int backingRank(InterfaceBacking backing) {
    return backing == InterfaceBacking::device ? 0 : 1;
}

bool isHexGroup(QStringView group) {
    return !group.isEmpty() && std::all_of(group.begin(), group.end(), [](QChar c) {
        return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

bool isZeroGroup(QStringView group) {
    return std::all_of(group.begin(), group.end(), [](QChar c) { return c == u'0'; });
}

// 0:0:0:0:0:0:0:1 in any zero padding; the compressed forms other than "::1" are not accepted.
bool isFullLoopbackV6(const QString& host) {
    const QStringList groups = host.split(u':');
    if (groups.size() != 8 || !std::all_of(groups.begin(), groups.end(),
                                           [](const QString& g) { return isHexGroup(g); })) {
        return false;
    }
    const bool leadingZero = std::all_of(groups.begin(), groups.end() - 1,
                                         [](const QString& g) { return isZeroGroup(g); });
    QStringView last = groups.last();
    while (last.size() > 1 && last.front() == u'0') {
        last = last.mid(1);
    }
    return leadingZero && last == u"1";
}

// A host in the form two spellings of one address share: an IPv6 literal compressed and without
// its zone ("FE80:0::1%eth0" is fe80::1), anything else as _canonicalHost leaves it.
QString comparableHost(const QString& host) {
    const QString canonical = _canonicalHost(host);
    if (!canonical.contains(u':')) {
        return canonical;
    }
    QHostAddress address(canonical);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return canonical;
    }
    address.setScopeId(QString());
    return address.toString();
}

}  // namespace

bool isExcludedInterface(const QString& name) {
    const QString lowered = name.toLower();
    return containsAny(lowered, kExcludedFragments) ||
           containsAny(lowered, kContainerBridgeFragments) || isDockerNetworkBridge(lowered) ||
           isZeroTier(lowered);
}

std::optional<std::array<int, 4>> _v4Octets(const QString& address) {
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(),
                                           [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            return std::nullopt;
        }
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value > 255) {
            return std::nullopt;
        }
        octets[static_cast<size_t>(i)] = value;
    }
    return octets;
}

bool isPrivateV4(const QString& address) {
    const auto octets = _v4Octets(address);
    if (!octets) {
        return false;
    }
    const int a = (*octets)[0];
    const int b = (*octets)[1];
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

int _rangeRank(const QString& address) {
    if (address.startsWith(QLatin1String("192."))) {
        return 0;
    }
    if (address.startsWith(QLatin1String("172."))) {
        return 1;
    }
    return 2;
}

QStringList lanIpv4Candidates(const std::vector<InterfaceRecord>& interfaces) {
    // Each address with the best backing rank of the interfaces that hold it.
    QStringList candidates;
    QHash<QString, int> rankOf;
    for (const InterfaceRecord& iface : interfaces) {
        if (iface.carrier == Carrier::absent || isExcludedInterface(iface.name)) {
            continue;
        }
        const int rank = backingRank(iface.backing);
        for (const QString& address : iface.addresses) {
            if (!isPrivateV4(address)) {
                continue;
            }
            const auto known = rankOf.constFind(address);
            if (known == rankOf.cend()) {
                candidates.append(address);
                rankOf.insert(address, rank);
            } else if (rank < *known) {
                rankOf.insert(address, rank);
            }
        }
    }
    // Text order within a range (192.168.1.10 before 192.168.1.9) is intended: it is stable
    // across runs, which is all the ordering has to be.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const QString& x, const QString& y) {
        const auto key = [&](const QString& a) {
            return std::pair(rankOf.value(a), _rangeRank(a));
        };
        const auto kx = key(x);
        const auto ky = key(y);
        return kx != ky ? kx < ky : x < y;
    });
    return candidates;
}

std::vector<InterfaceRecord> systemInterfaces() {
    const SysfsNet sysfs;
    std::vector<InterfaceRecord> records;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp)) {
            continue;
        }
        InterfaceRecord record{iface.name(), {}};
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                record.addresses.append(entry.ip().toString());
                record.prefixLengths.append(entry.prefixLength());
            }
        }
        record.backing = sysfs.backedByDevice(record.name) ? InterfaceBacking::device
                                                           : InterfaceBacking::virtualOnly;
        record.carrier = sysfs.hasCarrier(record.name) ? Carrier::present : Carrier::absent;
        records.push_back(std::move(record));
    }
    return records;
}

QStringList detectLanIpv4Candidates() {
    return lanIpv4Candidates(systemInterfaces());
}

QStringList detectOwnIpv6Addresses() {
    QStringList own;
    for (QHostAddress address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            address.setScopeId(QString());
            own.append(address.toString());
        }
    }
    return own;
}

QString _canonicalHost(const QString& host) {
    QString text = host.trimmed().toLower();
    if (text.size() > 1 && text.startsWith(u'[') && text.endsWith(u']')) {
        text = text.mid(1, text.size() - 2);
    }
    static const QLatin1String kMappedPrefix("::ffff:");
    if (text.startsWith(kMappedPrefix)) {
        const QString v4 = text.mid(kMappedPrefix.size());
        if (_v4Octets(v4)) {
            return v4;
        }
    }
    return text;
}

bool isLoopbackHost(const QString& host) {
    const QString canonical = _canonicalHost(host);
    if (canonical.isEmpty()) {
        return false;
    }
    if (canonical == QLatin1String("localhost")) {
        return true;
    }
    if (const auto octets = _v4Octets(canonical)) {
        return (*octets)[0] == 127;
    }
    if (canonical == QLatin1String("::1")) {
        return true;
    }
    return canonical.contains(u':') && isFullLoopbackV6(canonical);
}

bool isSameHostPeer(const std::optional<QString>& peer, const QStringList& hostAddresses) {
    if (!peer) {
        return false;
    }
    const QString canonical = _canonicalHost(*peer);
    if (canonical.isEmpty()) {
        return false;
    }
    if (isLoopbackHost(canonical)) {
        return true;
    }
    const QString comparable = comparableHost(canonical);
    return std::any_of(hostAddresses.begin(), hostAddresses.end(),
                       [&](const QString& own) { return comparableHost(own) == comparable; });
}

}  // namespace tarvik
