#pragma once

#include "core/serial_chain.h"
#include "platform/mdns.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarvik {

// A friendly device name from an mDNS announcement: the TXT "fn" value, else the instance name
// unless it is an opaque identifier; "001122334455@Speaker" gives "Speaker".
std::optional<QString> friendlyMdnsName(const QString& instanceName,
                                        const QHash<QString, QString>& txt);

// Listens to the announcements of common home and office device types and keeps a map from IPv4
// address to a friendly name; when two types name one address, the earlier type wins.
class MdnsNameBrowser : public QObject {
    Q_OBJECT
public:
    using BrowseFn = std::function<QCoro::Task<std::unique_ptr<MdnsBrowse>>(QString type)>;

    static const QStringList kDefaultServiceTypes;

    explicit MdnsNameBrowser(BrowseFn startFn, QStringList serviceTypes = kDefaultServiceTypes,
                             std::chrono::milliseconds startTimeout = std::chrono::seconds(5),
                             QObject* parent = nullptr);
    ~MdnsNameBrowser() override;

    // Never fails because a type failed to start: that type is skipped.
    QCoro::Task<> start();
    QCoro::Task<> stop();
    bool anyStarted() const { return !_browses.empty(); }
    const QHash<QString, QString>& names() const { return _names; }
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<> _doStart();
    QCoro::Task<> _doStop();
    void _onChanged();

    const BrowseFn _startFn;
    const QStringList _serviceTypes;
    const std::chrono::milliseconds _startTimeout;
    std::map<QString, std::unique_ptr<MdnsBrowse>> _browses;
    QHash<QString, QString> _names;
    bool _running = false;
    bool _disposed = false;
    SerialChain _chain;
};

}  // namespace tarvik
