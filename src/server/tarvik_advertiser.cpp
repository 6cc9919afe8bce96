#include "server/tarvik_advertiser.h"

#include "core/host_os.h"
#include "protocol/service_announcement.h"

#include <QCoroSignal>

namespace tarvik {

TarvikAdvertiser::TarvikAdvertiser(RegisterFn registerFn, QObject* parent)
    : QObject(parent), _register(std::move(registerFn)) {}

TarvikAdvertiser::~TarvikAdvertiser() = default;

QString TarvikAdvertiser::announcedName() const {
    return _registration ? _registration->instanceName() : QString();
}

MdnsServiceInfo TarvikAdvertiser::buildService(const QString& deviceName, quint16 port) {
    return {deviceName, kTarvikServiceType, port,
            ServiceAnnouncement::encode(deviceName, hostOsIdentifier())};
}

QCoro::Task<> TarvikAdvertiser::start(QString deviceName, quint16 port) {
    if (_registration) {
        co_return;
    }
    if (_starting) {  // share the start in flight and its outcome
        while (_starting) {
            co_await qCoro(this, &TarvikAdvertiser::startSettled);
        }
        if (_startError) {
            std::rethrow_exception(_startError);
        }
        co_return;
    }
    _starting = true;
    _startError = nullptr;
    try {
        _registration = co_await _register(buildService(deviceName, port));
    } catch (...) {
        _startError = std::current_exception();
    }
    _starting = false;
    emit startSettled();
    if (_startError) {
        std::rethrow_exception(_startError);
    }
}

QCoro::Task<> TarvikAdvertiser::stop() {
    while (_starting) {
        co_await qCoro(this, &TarvikAdvertiser::startSettled);
    }
    if (_registration) {
        const std::unique_ptr<MdnsRegistration> registration = std::move(_registration);
        co_await registration->unregister();
    }
}

}  // namespace tarvik
