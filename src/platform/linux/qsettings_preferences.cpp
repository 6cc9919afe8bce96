#include "platform/linux/qsettings_preferences.h"

#include <QStandardPaths>

#include <stdexcept>

namespace tarvik {

QSettingsPreferences::QSettingsPreferences(const QString& filePath)
    : _settings(filePath, QSettings::IniFormat) {}

QString QSettingsPreferences::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.conf");
}

std::optional<QString> QSettingsPreferences::string(const QString& key) const {
    const QVariant value = _settings.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> QSettingsPreferences::boolean(const QString& key) const {
    const QVariant value = _settings.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toBool();
}

void QSettingsPreferences::setString(const QString& key, const QString& value) {
    _settings.setValue(key, value);
    _flush();
}

void QSettingsPreferences::setBoolean(const QString& key, bool value) {
    _settings.setValue(key, value);
    _flush();
}

void QSettingsPreferences::remove(const QString& key) {
    _settings.remove(key);
    _flush();
}

// Written at once, so a crash right after a change cannot lose it and a failure is reported.
void QSettingsPreferences::_flush() {
    _settings.sync();
    if (_settings.status() != QSettings::NoError) {
        throw std::runtime_error("QSettingsPreferences: could not write " +
                                 _settings.fileName().toStdString());
    }
}

}  // namespace tarvik
