#pragma once

#include "platform/preferences_store.h"

#include <QSettings>

namespace tarvik {

// Preferences in an INI file (by default ~/.config/tarvik/settings.conf).
class QSettingsPreferences : public PreferencesStore {
public:
    explicit QSettingsPreferences(const QString& filePath);

    // Where the desktop app keeps its preferences.
    static QString defaultFilePath();

    std::optional<QString> string(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBoolean(const QString& key, bool value) override;
    void remove(const QString& key) override;

private:
    void _flush();

    QSettings _settings;
};

}  // namespace tarvik
