#pragma once

#include "client/discovered_server.h"
#include "core/serial_chain.h"
#include "platform/mdns.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace tarvik {

// Keeps the list of Tarvik servers announced on the LAN, de-duplicated by host and port and
// sorted by name, while browsing. Emits changed() after every rebuild and after a stop.
class TarvikDiscovery : public QObject {
    Q_OBJECT
public:
    using BrowseFn = std::function<QCoro::Task<std::unique_ptr<MdnsBrowse>>(QString type)>;

    explicit TarvikDiscovery(BrowseFn browse, QObject* parent = nullptr);
    ~TarvikDiscovery() override;

    QCoro::Task<> start();
    QCoro::Task<> stop();
    const QList<DiscoveredServer>& servers() const { return _servers; }
    bool browsing() const { return _browse != nullptr; }

    static std::optional<DiscoveredServer> _mapService(const MdnsFoundService& service);

signals:
    void changed();

private:
    QCoro::Task<> _doStart();
    QCoro::Task<> _doStop();
    void _onDiscoveryChanged();

    BrowseFn _startBrowse;
    std::unique_ptr<MdnsBrowse> _browse;
    QList<DiscoveredServer> _servers;
    SerialChain _chain;
};

}  // namespace tarvik
