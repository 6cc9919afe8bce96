#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// Platform service: a persistent key-value store for the user's preferences.
// Writers throw std::runtime_error when the value could not be stored.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBoolean(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;
};

}  // namespace tarvik
