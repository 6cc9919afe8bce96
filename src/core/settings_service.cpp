#include "core/settings_service.h"

#include "core/host_os.h"
#include "platform/preferences_store.h"

#include <QUuid>

#include <stdexcept>

namespace tarvik {

namespace {
const QString kDeviceNameKey = QStringLiteral("device_name");
const QString kDeviceIdKey = QStringLiteral("device_id");
const QString kDisclosureKey = QStringLiteral("internet_test_disclosure_ack");
const QString kMonitorTargetKey = QStringLiteral("monitor_target");
const QString kMonitorAddressKey = QStringLiteral("monitor_address");
const QString kMonitorPortKey = QStringLiteral("monitor_port");
const QString kMonitorIntervalKey = QStringLiteral("monitor_interval_minutes");

}  // namespace

SettingsService::SettingsService(PreferencesStore& store, QString defaultDeviceName,
                                 QObject* parent)
    : QObject(parent),
      _store(store),
      _deviceName(std::move(defaultDeviceName)),
      _deviceId(newDeviceId()) {}

QString SettingsService::defaultDeviceName(const QString& hostName) {
    const QString host = hostName.trimmed();
    return fittedDeviceName(QStringLiteral("Tarvik on ") +
                            (host.isEmpty() ? hostOsIdentifier() : host));
}

std::optional<DeviceNameProblem> SettingsService::deviceNameProblem(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return DeviceNameProblem::empty;
    }
    if (trimmed.toUtf8().size() > kMaxDeviceNameBytes) {
        return DeviceNameProblem::tooLong;
    }
    return std::nullopt;
}

QString SettingsService::fittedDeviceName(const QString& name) {
    QString fitted = name.trimmed();
    while (fitted.toUtf8().size() > kMaxDeviceNameBytes) {
        fitted.chop(1);
        if (!fitted.isEmpty() && fitted.back().isHighSurrogate()) {
            fitted.chop(1);  // never half a character
        }
    }
    return fitted.trimmed();
}

QString SettingsService::newDeviceId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool SettingsService::isDeviceId(const QString& text) {
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

void SettingsService::load() {
    if (auto stored = _store.string(kDeviceNameKey)) {
        // A stored name as the program would have saved it: one written by hand or by an older
        // version may be too long to announce.
        if (const QString name = fittedDeviceName(*stored); !name.isEmpty()) {
            _deviceName = name;
        }
    }
    const std::optional<QString> storedId = _store.string(kDeviceIdKey);
    if (storedId && isDeviceId(storedId->trimmed())) {
        _deviceId = storedId->trimmed().toLower();
    } else {
        _deviceId = newDeviceId();
        try {
            _store.setString(kDeviceIdKey, _deviceId);
        } catch (const std::exception& error) {
            // Start-up goes on: this run has an id, the next one makes another.
            _deviceIdSaveFailure = QString::fromUtf8(error.what());
        }
    }
    _internetTestDisclosureAccepted = _store.boolean(kDisclosureKey).value_or(false);
}

bool SettingsService::setDeviceName(const QString& name) {
    if (deviceNameProblem(name)) {
        return false;
    }
    const QString trimmed = name.trimmed();
    _store.setString(kDeviceNameKey, trimmed);
    _deviceName = trimmed;
    emit changed();
    return true;
}

void SettingsService::renewDeviceId() {
    const QString id = newDeviceId();
    _store.setString(kDeviceIdKey, id);
    _deviceId = id;
    _deviceIdSaveFailure.reset();
    emit changed();
}

void SettingsService::acceptInternetTestDisclosure() {
    if (_internetTestDisclosureAccepted) {
        return;
    }
    _store.setBoolean(kDisclosureKey, true);
    _internetTestDisclosureAccepted = true;
    emit changed();
}

void SettingsService::revokeInternetTestDisclosure() {
    if (!_internetTestDisclosureAccepted) {
        return;
    }
    _store.remove(kDisclosureKey);
    _internetTestDisclosureAccepted = false;
    emit changed();
}

MonitorSetup SettingsService::monitorSetup() const {
    return MonitorSetup{
        .target = _store.string(kMonitorTargetKey).value_or(QString()),
        .address = _store.string(kMonitorAddressKey).value_or(QString()),
        .port = _store.string(kMonitorPortKey).value_or(QString()),
        .intervalMinutes = _store.string(kMonitorIntervalKey).value_or(QString()).toInt()};
}

std::optional<QString> SettingsService::saveMonitorSetup(const MonitorSetup& setup) {
    try {
        _store.setString(kMonitorTargetKey, setup.target);
        _store.setString(kMonitorAddressKey, setup.address);
        _store.setString(kMonitorPortKey, setup.port);
        _store.setString(kMonitorIntervalKey, QString::number(setup.intervalMinutes));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

}  // namespace tarvik
