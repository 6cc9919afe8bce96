#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarvik {

// A service to announce on the local network.
struct MdnsServiceInfo {
    QString instanceName;
    QString type;  // "_tarvik._tcp"
    std::uint16_t port = 0;
    QByteArray txtRecord;  // DNS-SD TXT bytes: length-prefixed "key=value" strings
};

struct MdnsAddress {
    QString address;
    bool ipv6 = false;
};

// One service instance found by a browse, resolved as far as the daemon got.
struct MdnsFoundService {
    QString instanceName;
    QString hostName;
    std::optional<std::uint16_t> port;  // none until resolved
    QList<MdnsAddress> addresses;
    std::optional<QByteArray> txtRecord;
};

// A running browse: notifies on every change of the found list. Ends when stopped or destroyed.
class MdnsBrowse : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<MdnsFoundService> services() const = 0;
    virtual QCoro::Task<> stop() = 0;
signals:
    void changed();
};

// A registration that lasts until it is destroyed or unregistered.
class MdnsRegistration {
public:
    virtual ~MdnsRegistration() = default;
    // The instance name in use: another one when the requested name clashed.
    virtual QString instanceName() const = 0;
    virtual QCoro::Task<> unregister() = 0;
};

// Platform service: mDNS / DNS-SD registration and browsing. Both fail with a clear error when
// no daemon answers.
class Mdns {
public:
    virtual ~Mdns() = default;
    virtual QCoro::Task<std::unique_ptr<MdnsRegistration>> registerService(
        MdnsServiceInfo service) = 0;
    virtual QCoro::Task<std::unique_ptr<MdnsBrowse>> browse(QString type) = 0;
};

// TXT record bytes from key/value pairs, in order.
QByteArray encodeTxtRecord(const QList<QPair<QByteArray, QByteArray>>& entries);
// The value of `key` in TXT record bytes; none when the key is missing or has no value.
std::optional<QByteArray> txtValue(const QByteArray& record, const QByteArray& key);
// Every key with a value, in order.
QList<QPair<QByteArray, QByteArray>> txtEntries(const QByteArray& record);

}  // namespace tarvik
