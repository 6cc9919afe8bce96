// The settings file: whatever an INI file holds (written by hand, by another tool, or garbage),
// loading it never fails, the device name is one the program itself would save, and only the
// exact word the program writes for agreement reads as agreement. Recording the agreement either
// works and reads back, or is refused and leaves the file byte for byte as it was.
#include "fuzz_support.h"

#include "core/settings_service.h"
#include "platform/linux/qsettings_preferences.h"

#include <QFile>
#include <QHash>
#include <QSettings>
#include <QTemporaryDir>

#include <stdexcept>

using namespace tarvik;

namespace {

const QString kFallback = QStringLiteral("Fallback name");

// A store in memory: setting the loaded name again must not write to the fuzzed file.
class MemoryPreferences : public PreferencesStore {
public:
    std::optional<QString> string(const QString& key) const override { return _strings.value(key); }
    std::optional<bool> boolean(const QString&) const override { return std::nullopt; }
    void setString(const QString& key, const QString& value) override { _strings[key] = value; }
    void setBoolean(const QString&, bool) override {}
    void remove(const QString& key) override { _strings.remove(key); }

private:
    QHash<QString, std::optional<QString>> _strings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApplication();
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.conf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fuzz::fail("the temporary settings file cannot be written");
        }
        file.write(fuzz::bytesOf(data, size));
    }
    QSettingsPreferences store(path);
    SettingsService settings(store, kFallback);
    settings.load();

    const QString& name = settings.deviceName();
    if (name.isEmpty() || name.size() > SettingsService::kMaxDeviceNameLength ||
        name != name.trimmed() || name.back().isHighSurrogate()) {
        fuzz::fail("a loaded device name the program would not have saved");
    }
    MemoryPreferences memory;
    SettingsService copy(memory, kFallback);
    if (!copy.setDeviceName(name) || copy.deviceName() != name) {
        fuzz::fail("the loaded device name is refused when set again");
    }
    const QSettings raw(path, QSettings::IniFormat);
    const QVariant agreed = raw.value(QStringLiteral("internet_test_disclosure_ack"));
    if (settings.internetTestDisclosureAccepted() &&
        !(agreed.typeId() == QMetaType::Bool ? agreed.toBool()
                                             : agreed.toString() == QLatin1String("true"))) {
        fuzz::fail("agreement read from a value other than the one written for it");
    }

    bool refused = false;
    try {
        settings.acceptInternetTestDisclosure();
    } catch (const std::runtime_error&) {
        refused = true;
    }
    if (refused) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != fuzz::bytesOf(data, size)) {
            fuzz::fail("a settings file that refused the agreement was changed");
        }
    } else {
        QSettingsPreferences again(path);
        SettingsService reloaded(again, kFallback);
        reloaded.load();
        if (!reloaded.internetTestDisclosureAccepted()) {
            fuzz::fail("the agreement was taken but does not read back");
        }
    }
    return 0;
}
