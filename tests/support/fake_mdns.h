#pragma once

// mDNS without a network: a browse whose results the test sets, and a registrar that records
// what was announced and can hold a registration back until the test lets it through.

#include "core/signal_flag.h"
#include "platform/mdns.h"

#include <stdexcept>

namespace tarvik::testing {

class FakeBrowse : public MdnsBrowse {
public:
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

inline MdnsFoundService found(const QString& name, std::optional<quint16> port,
                              QList<MdnsAddress> addresses, QByteArray txt = {},
                              const QString& host = QStringLiteral("box.local")) {
    return {name, host, port, std::move(addresses),
            txt.isNull() ? std::nullopt : std::optional<QByteArray>(txt)};
}

}  // namespace tarvik::testing
