#include "client/tarvik_discovery.h"

#include "protocol/measurement.h"
#include "protocol/peer_text.h"
#include "protocol/service_announcement.h"

#include <QSet>

#include <algorithm>

namespace tarvik {

namespace {

QString resolveHost(const MdnsFoundService& service) {
    for (const MdnsAddress& address : service.addresses) {
        if (!address.ipv6) {
            return address.address;
        }
    }
    return service.hostName;
}

}  // namespace

TarvikDiscovery::TarvikDiscovery(BrowseFn browse, QObject* parent)
    : QObject(parent), _startBrowse(std::move(browse)) {}

TarvikDiscovery::~TarvikDiscovery() = default;

QCoro::Task<> TarvikDiscovery::start() {
    return _chain.run([this]() { return _doStart(); });
}

QCoro::Task<> TarvikDiscovery::stop() {
    return _chain.run([this]() { return _doStop(); });
}

QCoro::Task<> TarvikDiscovery::_doStart() {
    if (_browse) {
        co_return;
    }
    _browse = co_await _startBrowse(kTarvikServiceType);
    connect(_browse.get(), &MdnsBrowse::changed, this, &TarvikDiscovery::_onDiscoveryChanged);
    _onDiscoveryChanged();
}

QCoro::Task<> TarvikDiscovery::_doStop() {
    if (!_browse) {
        co_return;
    }
    const std::unique_ptr<MdnsBrowse> browse = std::move(_browse);
    disconnect(browse.get(), nullptr, this, nullptr);
    co_await browse->stop();
    _servers.clear();
    emit changed();
}

std::optional<DiscoveredServer> TarvikDiscovery::_mapService(const MdnsFoundService& service) {
    if (!service.port) {
        return std::nullopt;
    }
    const QString host = resolveHost(service);
    if (host.isEmpty()) {
        return std::nullopt;
    }
    const ServiceAnnouncement announced = ServiceAnnouncement::decode(service.txtRecord);
    // The instance name is the announcer's text as much as the TXT record is.
    QString name = peerText(service.instanceName, kMaxIdentityFieldLength);
    if (name.isEmpty()) {
        name = announced.name.value_or(QStringLiteral("Tarvik Server"));
    }
    return DiscoveredServer{name, announced.model.value_or(QString()), host, *service.port};
}

void TarvikDiscovery::_onDiscoveryChanged() {
    if (!_browse) {
        return;
    }
    QList<DiscoveredServer> servers;
    QSet<QString> seen;
    for (const MdnsFoundService& service : _browse->services()) {
        const std::optional<DiscoveredServer> server = _mapService(service);
        if (!server) {
            continue;
        }
        const QString key = server->host + u':' + QString::number(server->port);
        if (seen.contains(key)) {
            continue;  // the first one listed keeps its name
        }
        seen.insert(key);
        servers.append(*server);
    }
    sortByName(servers);
    _servers = servers;
    emit changed();
}

}  // namespace tarvik
