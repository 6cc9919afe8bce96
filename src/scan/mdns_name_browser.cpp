#include "scan/mdns_name_browser.h"

#include "core/signal_flag.h"
#include "protocol/measurement.h"
#include "protocol/peer_text.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

namespace tarvik {

namespace {

// The TXT entries whose values are valid UTF-8.
QHash<QString, QString> txtStrings(const std::optional<QByteArray>& record) {
    QHash<QString, QString> strings;
    if (!record) {
        return strings;
    }
    for (const auto& [key, value] : txtEntries(*record)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(value);
        if (!utf8.hasError()) {
            strings.insert(QString::fromUtf8(key), text);
        }
    }
    return strings;
}

}  // namespace

const QStringList MdnsNameBrowser::kDefaultServiceTypes{
    "_googlecast._tcp", "_airplay._tcp", "_raop._tcp",        "_companion-link._tcp", "_ipp._tcp",
    "_printer._tcp",    "_smb._tcp",     "_workstation._tcp", "_http._tcp",           "_hap._tcp",
};

namespace {

// Announced names come from any device on the LAN: shown, never acted on.
std::optional<QString> announcedName(const QString& name) {
    return peerText(name, kMaxIdentityFieldLength);
}

}  // namespace

std::optional<QString> friendlyMdnsName(const QString& instanceName,
                                        const QHash<QString, QString>& txt) {
    const QString fn = txt.value(QStringLiteral("fn")).trimmed();
    if (!fn.isEmpty()) {
        return announcedName(fn);
    }
    const QString name = instanceName.trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression hardwarePrefix(QStringLiteral("^[0-9a-fA-F]{12}@(.*)$"));
    static const QRegularExpression opaque(QStringLiteral("^[0-9a-fA-F-]{12,}$"));
    if (const auto match = hardwarePrefix.match(name); match.hasMatch()) {
        const QString rest = match.captured(1).trimmed();
        return rest.isEmpty() ? std::nullopt : announcedName(rest);
    }
    if (opaque.match(name).hasMatch()) {
        return std::nullopt;
    }
    return announcedName(name);
}

MdnsNameBrowser::MdnsNameBrowser(BrowseFn startFn, QStringList serviceTypes,
                                 std::chrono::milliseconds startTimeout, QObject* parent)
    : QObject(parent),
      _startFn(std::move(startFn)),
      _serviceTypes(std::move(serviceTypes)),
      _startTimeout(startTimeout) {}

MdnsNameBrowser::~MdnsNameBrowser() = default;

QCoro::Task<> MdnsNameBrowser::start() {
    return _chain.run([this]() { return _doStart(); });
}

QCoro::Task<> MdnsNameBrowser::stop() {
    return _chain.run([this]() { return _doStop(); });
}

void MdnsNameBrowser::dispose() {
    _disposed = true;
    auto task = [](MdnsNameBrowser* self) -> QCoro::Task<> {
        try {
            co_await self->stop();
        } catch (...) {
        }
    }(this);
}

QCoro::Task<> MdnsNameBrowser::_doStart() {
    if (_running) {
        co_return;
    }
    _running = true;
    for (const QString& type : _serviceTypes) {
        // Wait for this type's browse, at most the start time-out; a late one is dropped.
        auto result = std::make_shared<std::unique_ptr<MdnsBrowse>>();
        SignalFlag settled;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &settled, &SignalFlag::raise);
        deadline.start(_startTimeout);
        auto starter = [](BrowseFn fn, QString t, std::shared_ptr<std::unique_ptr<MdnsBrowse>> out,
                          QPointer<SignalFlag> flag) -> QCoro::Task<> {
            try {
                auto browse = co_await fn(t);
                if (flag) {
                    *out = std::move(browse);
                    flag->raise();
                }
            } catch (...) {
                if (flag) {
                    flag->raise();
                }
            }
        }(_startFn, type, result, QPointer<SignalFlag>(&settled));
        co_await settled.wait();
        if (*result) {
            connect(result->get(), &MdnsBrowse::changed, this, &MdnsNameBrowser::_onChanged);
            _browses[type] = std::move(*result);
        }
    }
    _onChanged();
}

QCoro::Task<> MdnsNameBrowser::_doStop() {
    if (!_running) {
        co_return;
    }
    _running = false;
    std::map<QString, std::unique_ptr<MdnsBrowse>> held = std::move(_browses);
    _browses.clear();
    for (auto& [type, browse] : held) {
        disconnect(browse.get(), nullptr, this, nullptr);
        try {
            co_await browse->stop();
        } catch (...) {
            // A browse that fails to stop is dropped all the same.
        }
    }
    _names.clear();
    if (!_disposed) {
        emit changed();
    }
}

void MdnsNameBrowser::_onChanged() {
    QHash<QString, QString> names;
    for (const QString& type : _serviceTypes) {  // list order is precedence order
        const auto it = _browses.find(type);
        if (it == _browses.end()) {
            continue;
        }
        for (const MdnsFoundService& service : it->second->services()) {
            const std::optional<QString> name =
                friendlyMdnsName(service.instanceName, txtStrings(service.txtRecord));
            if (!name) {
                continue;
            }
            for (const MdnsAddress& address : service.addresses) {
                if (!address.ipv6 && !names.contains(address.address)) {
                    names.insert(address.address, *name);
                }
            }
        }
    }
    _names = names;
    if (!_disposed) {
        emit changed();
    }
}

}  // namespace tarvik
