#pragma once

#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <optional>

namespace tarvik {

// An IPv4 network a scan covers: a network address and a prefix length, host bits always
// clear. Immutable.
class ScanSubnet {
public:
    // The widest network one scan takes: a /22, 1,022 addresses.
    static constexpr int kWidestPrefix = 22;

    // The network of `address` (a dotted quad) with `prefixLength` bits (0 to 32); none for
    // anything else.
    static std::optional<ScanSubnet> around(const QString& address, int prefixLength);
    // "192.168.77.0/24"; host bits are cleared ("192.168.77.5/24" is the same network). None
    // for anything but a dotted quad, a slash and a prefix length of 0 to 32.
    static std::optional<ScanSubnet> fromCidr(const QString& text);

    int prefixLength() const { return _prefixLength; }
    // "192.168.77.0/24".
    QString text() const;
    bool contains(const QString& address) const;
    // True when every address of `other` is in this network.
    bool covers(const ScanSubnet& other) const;
    // The addresses a device may hold, ascending: without the network and broadcast addresses
    // (a /31 and a /32 have neither).
    QStringList hosts() const;
    qint64 hostCount() const;

    bool operator==(const ScanSubnet&) const = default;

private:
    ScanSubnet(quint32 network, int prefixLength)
        : _network(network), _prefixLength(prefixLength) {}
    quint32 _mask() const;

    quint32 _network = 0;
    int _prefixLength = 32;
};

// A dotted quad as a number ("10.0.0.1" → 0x0A000001); none for anything else.
std::optional<quint32> ipv4Number(const QString& address);

}  // namespace tarvik
