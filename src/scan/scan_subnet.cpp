#include "scan/scan_subnet.h"

#include "scan/device_scanner.h"

#include <algorithm>

namespace tarvik {

namespace {

QString subnetQuadText(quint32 number) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(number >> 24)
        .arg((number >> 16) & 0xFF)
        .arg((number >> 8) & 0xFF)
        .arg(number & 0xFF);
}

quint32 subnetMaskOf(int prefixLength) {
    return prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
}

}  // namespace

std::optional<quint32> ipv4Number(const QString& address) {
    if (!isIpv4Literal(address)) {
        return std::nullopt;
    }
    quint32 number = 0;
    for (const QString& octet : address.split(u'.')) {
        number = number << 8 | octet.toUInt();
    }
    return number;
}

std::optional<ScanSubnet> ScanSubnet::around(const QString& address, int prefixLength) {
    const std::optional<quint32> number = ipv4Number(address);
    if (!number || prefixLength < 0 || prefixLength > 32) {
        return std::nullopt;
    }
    return ScanSubnet(*number & subnetMaskOf(prefixLength), prefixLength);
}

std::optional<ScanSubnet> ScanSubnet::fromCidr(const QString& text) {
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) {
        return std::nullopt;
    }
    const QString length = text.mid(slash + 1);
    bool ok = false;
    const int prefixLength = length.toInt(&ok);
    const bool digitsOnly =
        !length.isEmpty() && length.size() <= 2 &&
        std::all_of(length.begin(), length.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!ok || !digitsOnly) {
        return std::nullopt;
    }
    return around(text.left(slash), prefixLength);
}

quint32 ScanSubnet::_mask() const {
    return subnetMaskOf(_prefixLength);
}

QString ScanSubnet::text() const {
    return subnetQuadText(_network) + u'/' + QString::number(_prefixLength);
}

bool ScanSubnet::contains(const QString& address) const {
    const std::optional<quint32> number = ipv4Number(address);
    return number && (*number & _mask()) == _network;
}

bool ScanSubnet::covers(const ScanSubnet& other) const {
    return other._prefixLength >= _prefixLength && (other._network & _mask()) == _network;
}

qint64 ScanSubnet::hostCount() const {
    const qint64 size = qint64(1) << (32 - _prefixLength);
    return _prefixLength >= 31 ? size : size - 2;
}

QStringList ScanSubnet::hosts() const {
    const qint64 size = qint64(1) << (32 - _prefixLength);
    const qint64 first = _prefixLength >= 31 ? 0 : 1;
    const qint64 last = _prefixLength >= 31 ? size - 1 : size - 2;
    QStringList hosts;
    hosts.reserve(qsizetype(std::max<qint64>(0, last - first + 1)));
    for (qint64 offset = first; offset <= last; ++offset) {
        hosts << subnetQuadText(_network + quint32(offset));
    }
    return hosts;
}

}  // namespace tarvik
