#include "server/result_rate_cap.h"

#include <QHostAddress>

namespace tarvik {

ResultRateCap::ResultRateCap(Clock clock, int perHour)
    : _clock(std::move(clock)), _perHour(perHour) {}

QString ResultRateCap::counterKey(const QString& ip) {
    const QHostAddress address(ip);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return ip;
    }
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        return QHostAddress(v4).toString();  // ::ffff:a.b.c.d is a.b.c.d
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i) {
        bytes[i] = 0;
    }
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

bool ResultRateCap::take(const QString& ip) {
    const auto now = _clock();
    auto& times = _taken[counterKey(ip)];
    while (!times.empty() && now - times.front() >= kWindow) {
        times.pop_front();
    }
    if (static_cast<int>(times.size()) >= _perHour) {
        return false;
    }
    times.push_back(now);
    return true;
}

}  // namespace tarvik
