#include "scan/scan_sources.h"

namespace tarvik {

// Qt's containers count their shares atomically, so a copy taken under the lock stays valid on
// the reader's thread while the writer replaces its own.

void ScanSources::setServers(QList<DiscoveredServer> servers) {
    std::lock_guard lock(_mutex);
    _servers = std::move(servers);
}

void ScanSources::setMdnsNames(QHash<QString, QString> names) {
    std::lock_guard lock(_mutex);
    _mdnsNames = std::move(names);
}

QList<DiscoveredServer> ScanSources::servers() const {
    std::lock_guard lock(_mutex);
    return _servers;
}

QHash<QString, QString> ScanSources::mdnsNames() const {
    std::lock_guard lock(_mutex);
    return _mdnsNames;
}

}  // namespace tarvik
