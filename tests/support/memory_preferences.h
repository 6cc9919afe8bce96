#pragma once

#include "platform/preferences_store.h"

#include <QHash>
#include <QVariant>

namespace tarvik::testing {

// Preferences kept in memory; `failWrites` makes every write throw, as a read-only file would.
class MemoryPreferences : public PreferencesStore {
public:
    std::optional<QString> string(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBoolean(const QString& key, bool value) override;
    void remove(const QString& key) override;

    QHash<QString, QVariant> values;
    bool failWrites = false;
};

}  // namespace tarvik::testing
