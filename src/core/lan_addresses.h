#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tarvik {

// One network interface as the platform lists it.
struct InterfaceRecord {
    QString name;
    QStringList addresses;
};

// 10/8, 172.16/12 and 192.168/16 only; loopback, link-local and CGNAT are not private here.
bool isPrivateV4(const QString& address);
// The four octets of a dotted IPv4 text, or none when it is not one.
std::optional<std::array<int, 4>> _v4Octets(const QString& address);
// 0 for 192.x, 1 for 172.x, 2 otherwise: the order in which LAN addresses are offered.
int _rangeRank(const QString& address);

// The private IPv4 addresses of the given interfaces, virtual and tunnel interfaces skipped,
// best first. The first element is the preferred LAN address.
QStringList lanIpv4Candidates(const std::vector<InterfaceRecord>& interfaces);
// The interfaces of this machine that are up, with their IPv4 addresses.
std::vector<InterfaceRecord> systemInterfaces();
// lanIpv4Candidates() of this machine.
QStringList detectLanIpv4Candidates();

// Trimmed, lower-cased, brackets and an IPv4-mapped IPv6 prefix removed.
QString _canonicalHost(const QString& host);
bool isLoopbackHost(const QString& host);
// True when the peer is this very machine: a loopback address or one of `hostAddresses`.
bool isSameHostPeer(const std::optional<QString>& peer, const QStringList& hostAddresses);

}  // namespace tarvik
