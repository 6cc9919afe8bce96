#include "core/settings_service.h"

#include "core/host_os.h"
#include "platform/preferences_store.h"

namespace tarvik {

namespace {
const QString kDeviceNameKey = QStringLiteral("device_name");
const QString kDisclosureKey = QStringLiteral("internet_test_disclosure_ack");
}  // namespace

SettingsService::SettingsService(PreferencesStore& store, QString defaultDeviceName,
                                 QObject* parent)
    : QObject(parent), _store(store), _deviceName(std::move(defaultDeviceName)) {}

QString SettingsService::defaultDeviceName() {
    return QStringLiteral("Tarvik on ") + hostOsIdentifier();
}

void SettingsService::load() {
    if (auto stored = _store.string(kDeviceNameKey)) {
        _deviceName = *stored;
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

}  // namespace tarvik
