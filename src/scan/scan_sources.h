#pragma once

#include "client/discovered_server.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>

namespace tarvik {

// What the scanner learns from outside the sweep: the Tarvik servers that LAN discovery knows
// and the names the mDNS name browser holds. Both live on the UI thread, the scanner on the
// engine thread, so the owner of those objects hands copies in here whenever they change, and
// the scanner's `tarvikServers` and `mdnsNames` operations read copies back out. Safe to use
// from any thread.
class ScanSources {
public:
    void setServers(QList<DiscoveredServer> servers);
    void setMdnsNames(QHash<QString, QString> names);

    QList<DiscoveredServer> servers() const;
    QHash<QString, QString> mdnsNames() const;

private:
    mutable std::mutex _mutex;
    QList<DiscoveredServer> _servers;
    QHash<QString, QString> _mdnsNames;
};

}  // namespace tarvik
