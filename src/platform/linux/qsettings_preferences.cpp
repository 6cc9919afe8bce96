#include "platform/linux/qsettings_preferences.h"

#include "core/private_files.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace tarvik {

QSettingsPreferences::QSettingsPreferences(const QString& filePath) : _filePath(filePath) {
    const QFileInfo info(filePath);
    if (std::optional<QString> refusal = danglingLinkRefusal(filePath)) {
        _refusal = std::move(refusal);
        return;
    }
    if (info.exists() && !info.isFile()) {
        _refusal = QStringLiteral("it is not a regular file");
        return;
    }
    _settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    _refusal = _readFailure();
}

// QSettings parses the file at the first read of a value, not when it is made, and only then
// says that it could not; a store in error is never written, or sync() would put the one key
// being changed in place of everything the file held.
std::optional<QString> QSettingsPreferences::_readFailure() const {
    (void)_settings->allKeys();
    if (_settings->status() == QSettings::FormatError) {
        return QStringLiteral("the file is not a settings file");
    }
    return std::nullopt;
}

QString QSettingsPreferences::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.conf");
}

std::optional<QString> QSettingsPreferences::string(const QString& key) const {
    if (!_settings) {
        return std::nullopt;
    }
    const QVariant value = _settings->value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> QSettingsPreferences::boolean(const QString& key) const {
    if (!_settings) {
        return std::nullopt;
    }
    const QVariant value = _settings->value(key);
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
    _change([&](QSettings& settings) { settings.setValue(key, value); });
}

void QSettingsPreferences::setBoolean(const QString& key, bool value) {
    _change([&](QSettings& settings) { settings.setValue(key, value); });
}

void QSettingsPreferences::remove(const QString& key) {
    _change([&](QSettings& settings) { settings.remove(key); });
}

// Written at once, so a crash right after a change cannot lose it and a failure is reported.
void QSettingsPreferences::_change(const std::function<void(QSettings&)>& change) {
    const std::string where = "could not save the settings to " + _filePath.toStdString() + ": ";
    if (!_refusal) {
        _refusal = _readFailure();
    }
    if (_refusal) {
        throw std::runtime_error(where + _refusal->toStdString());
    }
    // A new file is the user's alone; QSettings keeps the mode of the file it writes over.
    makePrivateFolders(QFileInfo(_filePath).absolutePath());
    createPrivateFile(_filePath);
    change(*_settings);
    _settings->sync();
    switch (_settings->status()) {
        case QSettings::NoError:
            return;
        case QSettings::AccessError:
            throw std::runtime_error(where + "the file or its folder cannot be written");
        case QSettings::FormatError:
            throw std::runtime_error(where + "the file is not a settings file");
    }
}

}  // namespace tarvik
