#include "client/tarvik_discovery.h"

#include "server/tarvik_advertiser.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace tarvik {

namespace {

// A TXT value as text; none when absent or not valid UTF-8.
std::optional<QString> txtString(const MdnsFoundService& service, const QByteArray& key) {
    if (!service.txtRecord) {
        return std::nullopt;
    }
    const std::optional<QByteArray> value = txtValue(*service.txtRecord, key);
    if (!value) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*value);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return text;
}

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
    _browse = co_await _startBrowse(TarvikAdvertiser::kServiceType);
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
    QString name = service.instanceName;
    if (name.isEmpty()) {
        name = txtString(service, "name").value_or(QStringLiteral("Tarvik Server"));
    }
    return DiscoveredServer{name, txtString(service, "model").value_or(QString()), host,
                            *service.port};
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
