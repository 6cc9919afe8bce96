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

MdnsServiceInfo TarvikAdvertiser::buildService(const QString& deviceName, quint16 port,
                                               const std::optional<QString>& deviceId) {
    return {deviceName, kTarvikServiceType, port,
            ServiceAnnouncement::encode(deviceName, hostOsIdentifier(), deviceId)};
}

QCoro::Task<> TarvikAdvertiser::start(QString deviceName, quint16 port,
                                      std::optional<QString> deviceId) {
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
        _registration = co_await _register(buildService(deviceName, port, deviceId));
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

QString advertiseFailureReason(const QString& failure) {
    if (failure.contains(QLatin1String("avahi-daemon"))) {
        return QStringLiteral("avahi-daemon is not running on this machine");
    }
    const QString detail = failure.section(QStringLiteral("mDNS: "), -1).trimmed();
    return detail.isEmpty() ? QStringLiteral("no reason given") : detail;
}

}  // namespace tarvik
