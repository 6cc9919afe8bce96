#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <algorithm>

namespace tarvik {

// A test server found on the network or typed in. Two are the same server when host and port
// are equal, whatever their names.
struct DiscoveredServer {
    QString name;
    QString model;
    QString host;
    quint16 port = 0;

    // An IPv6 literal goes in brackets, or its colons would run into the port's.
    QString baseUrl() const {
        const bool ipv6 = host.contains(u':') && !host.startsWith(u'[');
        return QStringLiteral("http://%1:%2").arg(ipv6 ? u'[' + host + u']' : host).arg(port);
    }
    QString toString() const {
        return QStringLiteral("DiscoveredServer(name: %1, model: %2, baseUrl: %3)")
            .arg(name, model, baseUrl());
    }
    friend bool operator==(const DiscoveredServer& a, const DiscoveredServer& b) {
        return a.host == b.host && a.port == b.port;
    }
};

// Sorts servers by name, keeping the order of equal names.
inline void sortByName(QList<DiscoveredServer>& servers) {
    std::stable_sort(
        servers.begin(), servers.end(),
        [](const DiscoveredServer& a, const DiscoveredServer& b) { return a.name < b.name; });
}

inline size_t qHash(const DiscoveredServer& server, size_t seed = 0) {
    return qHashMulti(seed, server.host, server.port);
}

}  // namespace tarvik
