#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tarvik {

// What backs an interface: a device of its own (or a bridge or bond holding one), or software
// alone (veths, tunnels, container bridges).
enum class InterfaceBacking { device, virtualOnly };
// Whether the link is connected; an unplugged port can keep a static address.
enum class Carrier { present, absent };

// One network interface as the platform lists it. What is not known reads as a connected
// virtual interface, which the address rule still counts.
struct InterfaceRecord {
    QString name;
    QStringList addresses;
    InterfaceBacking backing = InterfaceBacking::virtualOnly;
    Carrier carrier = Carrier::present;
    // The prefix length of each of `addresses`, in the same order; empty when not known.
    QList<int> prefixLengths;
};

// 10/8, 172.16/12 and 192.168/16 only; loopback, link-local and CGNAT are not private here.
bool isPrivateV4(const QString& address);
// The four octets of a dotted IPv4 text, or none when it is not one.
std::optional<std::array<int, 4>> _v4Octets(const QString& address);
// 0 for 192.x, 1 for 172.x, 2 otherwise: the order in which LAN addresses are offered.
int _rangeRank(const QString& address);

// True for interfaces that are never the LAN a person means, by name: tunnels, VPNs, mobile data,
// and the host side of virtual machines' and containers' networks.
bool isExcludedInterface(const QString& name);
// The private IPv4 addresses of the given interfaces, best first; the first element is the
// preferred LAN address. Excluded interfaces and interfaces without carrier are left out.
// Addresses of device-backed interfaces come before those of virtual ones (in a container or a
// namespace every interface is virtual, and the LAN is still found); within each, 192.168 before
// 172.16-31 before 10, then text order.
QStringList lanIpv4Candidates(const std::vector<InterfaceRecord>& interfaces);
// The interfaces of this machine that are up, with their IPv4 addresses, backing and carrier.
std::vector<InterfaceRecord> systemInterfaces();
// lanIpv4Candidates() of this machine.
QStringList detectLanIpv4Candidates();
// Every IPv6 address of this machine's interfaces, without zones: a peer from one of them is
// this machine.
QStringList detectOwnIpv6Addresses();

// Trimmed, lower-cased, brackets and an IPv4-mapped IPv6 prefix removed.
QString _canonicalHost(const QString& host);
bool isLoopbackHost(const QString& host);
// True when the peer is this very machine: a loopback address or one of `hostAddresses` (IPv6
// addresses compared whatever their spelling and zone).
bool isSameHostPeer(const std::optional<QString>& peer, const QStringList& hostAddresses);

}  // namespace tarvik
