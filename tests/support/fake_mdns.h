#pragma once

// mDNS without a network: a browse whose results the test sets, and a registrar that records
// what was announced and can hold a registration back until the test lets it through.

#include "core/signal_flag.h"
#include "platform/mdns.h"
#include "protocol/service_announcement.h"

#include <QPointer>

#include <memory>
#include <stdexcept>

namespace tarvik::testing {

class FakeBrowse : public MdnsBrowse {
public:
    ~FakeBrowse() override {
        if (destroyed != nullptr) {
            ++*destroyed;
        }
    }
    QList<MdnsFoundService> services() const override { return found; }
    QCoro::Task<> stop() override {
        ++stops;
        co_return;
    }
    void publish(QList<MdnsFoundService> services) {
        found = std::move(services);
        emit changed();
    }
    QList<MdnsFoundService> found;
    int stops = 0;
    int* destroyed = nullptr;  // counted here when set
};

class FakeRegistration : public MdnsRegistration {
public:
    FakeRegistration(QString name, int& unregistered)
        : _name(std::move(name)), _unregistered(unregistered) {}
    QString instanceName() const override { return _name; }
    QCoro::Task<> unregister() override {
        ++_unregistered;
        co_return;
    }

private:
    QString _name;
    int& _unregistered;
};

class FakeRegistrar {
public:
    QCoro::Task<std::unique_ptr<MdnsRegistration>> registerService(MdnsServiceInfo service) {
        registered.append(service);
        if (gate) {
            co_await gate->wait();
        }
        if (fail) {
            throw std::runtime_error("mDNS: cannot reach avahi-daemon: Daemon not running");
        }
        co_return std::make_unique<FakeRegistration>(service.instanceName, unregistered);
    }
    auto fn() {
        return [this](MdnsServiceInfo service) { return registerService(std::move(service)); };
    }
    QList<MdnsServiceInfo> registered;
    int unregistered = 0;
    bool fail = false;
    SignalFlag* gate = nullptr;
};

// The platform's mDNS service on the fakes above, for the whole app: browses find what
// `announce` last listed; registrations succeed, held back while `registrationGate` is set and
// not raised.
class FakeMdns : public Mdns {
public:
    QCoro::Task<std::unique_ptr<MdnsRegistration>> registerService(
        MdnsServiceInfo service) override {
        registered.append(service);
        if (registrationGate) {
            co_await registrationGate->wait();
        }
        if (registrationFailure) {
            throw std::runtime_error(registrationFailure->toStdString());
        }
        co_return std::make_unique<FakeRegistration>(service.instanceName, unregistered);
    }
    QCoro::Task<std::unique_ptr<MdnsBrowse>> browse(QString) override {
        ++browsesStarted;
        if (browseFailure) {
            throw std::runtime_error(browseFailure->toStdString());
        }
        auto browse = std::make_unique<FakeBrowse>();
        browse->found = announced;
        browse->destroyed = &browsesStopped;
        current = browse.get();
        co_return browse;
    }
    void announce(QList<MdnsFoundService> services) {
        announced = services;
        if (current) {
            current->publish(std::move(services));
        }
    }

    QList<MdnsServiceInfo> registered;
    int unregistered = 0;
    QList<MdnsFoundService> announced;
    SignalFlag* registrationGate = nullptr;
    std::optional<QString> registrationFailure;  // registrations fail with this text
    std::optional<QString> browseFailure;        // browses fail with this text
    int browsesStarted = 0;
    int browsesStopped = 0;  // browses ended and dropped
    QPointer<FakeBrowse> current;
};

inline MdnsFoundService found(const QString& name, std::optional<quint16> port,
                              QList<MdnsAddress> addresses, QByteArray txt = {},
                              const QString& host = QStringLiteral("box.local")) {
    return {name, host, port, std::move(addresses),
            txt.isNull() ? std::nullopt : std::optional<QByteArray>(txt)};
}

// An announced Tarvik server at `address` (127.0.0.1 unless given).
inline MdnsFoundService tarvikService(const QString& name, quint16 port,
                                      const QString& address = QStringLiteral("127.0.0.1")) {
    return {name,
            QStringLiteral("box.local"),
            port,
            {{address, false}},
            ServiceAnnouncement::encode(name, QStringLiteral("linux"))};
}

}  // namespace tarvik::testing
