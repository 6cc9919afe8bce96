#include "core/settings_service.h"

#include "core/host_os.h"
#include "platform/preferences_store.h"

namespace tarvik {

namespace {
const QString kDeviceNameKey = QStringLiteral("device_name");
const QString kDisclosureKey = QStringLiteral("internet_test_disclosure_ack");
const QString kMonitorTargetKey = QStringLiteral("monitor_target");
const QString kMonitorAddressKey = QStringLiteral("monitor_address");
const QString kMonitorPortKey = QStringLiteral("monitor_port");
const QString kMonitorIntervalKey = QStringLiteral("monitor_interval_minutes");

// A stored name as the program would have saved it: trimmed and no longer than a peer accepts
// (a longer one, written by hand or another tool, would make every result post and every
// /api/info answer fail). Empty: none.
QString clampedDeviceName(const QString& stored) {
    QString name = stored.trimmed();
    if (name.size() > SettingsService::kMaxDeviceNameLength) {
        name.truncate(SettingsService::kMaxDeviceNameLength);
        if (name.back().isHighSurrogate()) {
            name.chop(1);  // never half a character
        }
        name = name.trimmed();
    }
    return name;
}

}  // namespace

SettingsService::SettingsService(PreferencesStore& store, QString defaultDeviceName,
                                 QObject* parent)
    : QObject(parent), _store(store), _deviceName(std::move(defaultDeviceName)) {}

QString SettingsService::defaultDeviceName() {
    return QStringLiteral("Tarvik on ") + hostOsIdentifier();
}

void SettingsService::load() {
    if (auto stored = _store.string(kDeviceNameKey)) {
        if (const QString name = clampedDeviceName(*stored); !name.isEmpty()) {
            _deviceName = name;
        }
    }
    _internetTestDisclosureAccepted = _store.boolean(kDisclosureKey).value_or(false);
}

bool SettingsService::setDeviceName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxDeviceNameLength) {
        return false;
    }
    _store.setString(kDeviceNameKey, trimmed);
    _deviceName = trimmed;
    emit changed();
    return true;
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
