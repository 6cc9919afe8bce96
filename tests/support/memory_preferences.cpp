#include "support/memory_preferences.h"

#include <stdexcept>

namespace tarvik::testing {

std::optional<QString> MemoryPreferences::string(const QString& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->toString());
}

std::optional<bool> MemoryPreferences::boolean(const QString& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->toBool());
}

void MemoryPreferences::setString(const QString& key, const QString& value) {
    if (failWrites) {
        throw std::runtime_error("preferences: the settings file is read-only");
    }
    values.insert(key, value);
}

void MemoryPreferences::setBoolean(const QString& key, bool value) {
    if (failWrites) {
        throw std::runtime_error("preferences: the settings file is read-only");
    }
    values.insert(key, value);
}

void MemoryPreferences::remove(const QString& key) {
    if (failWrites) {
        throw std::runtime_error("preferences: the settings file is read-only");
    }
    values.remove(key);
}

}  // namespace tarvik::testing
