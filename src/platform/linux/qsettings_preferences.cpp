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
    // Only what setBoolean writes for true reads as true: a hand-edited "no", "off" or "yes" is
    // not a yes (QVariant would take any word but "false" and "0" for one).
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    return value.toString() == QLatin1String("true");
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
    switch (_settings.status()) {
        case QSettings::NoError:
            return;
        case QSettings::AccessError:
            throw std::runtime_error("could not save the settings to " +
                                     _settings.fileName().toStdString() +
                                     ": the file or its folder cannot be written");
        case QSettings::FormatError:
            throw std::runtime_error("could not save the settings to " +
                                     _settings.fileName().toStdString() +
                                     ": the file is not a settings file");
    }
}

}  // namespace tarvik
