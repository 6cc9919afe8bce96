#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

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
    std::uint16_t port = 0;
    QList<MdnsAddress> addresses;
    QByteArray txtRecord;
};

// A running browse: notifies on every change of the found list; ends when destroyed or stopped.
class MdnsBrowse : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<MdnsFoundService> services() const = 0;
    virtual void stop() = 0;
signals:
    void changed();
};

// A registration that lasts until it is destroyed.
class MdnsRegistration {
public:
    virtual ~MdnsRegistration() = default;
    // The instance name in use: another one when the requested name clashed.
    virtual QString instanceName() const = 0;
};

// Platform service: mDNS / DNS-SD registration and browsing. Both throw when no daemon answers.
class Mdns {
public:
    virtual ~Mdns() = default;
    virtual std::unique_ptr<MdnsRegistration> registerService(const MdnsServiceInfo& service) = 0;
    virtual std::unique_ptr<MdnsBrowse> browse(const QString& type) = 0;
};

}  // namespace tarvik
