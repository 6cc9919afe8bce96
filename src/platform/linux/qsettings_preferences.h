#pragma once

#include "platform/preferences_store.h"

#include <QSettings>

#include <functional>
#include <memory>
#include <optional>

namespace tarvik {

// Preferences in an INI file (by default ~/.config/tarvik/settings.conf). A path that names
// something other than a regular file (a pipe, a device, a folder) is never opened: opening a
// pipe would wait for a writer for ever. Such a file, one that is not a settings file, or a
// symbolic link to nothing (writing would create its target) reads as holding nothing and
// refuses every change with the reason, so it is never overwritten. A link to a file is
// followed. A new file is made with mode 0600, new folders with 0700.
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
    void _change(const std::function<void(QSettings&)>& change);
    std::optional<QString> _readFailure() const;

    const QString _filePath;
    std::unique_ptr<QSettings> _settings;  // none when the path names no regular file
    std::optional<QString> _refusal;       // why the file must not be written
};

}  // namespace tarvik
