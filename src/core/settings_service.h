#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tarvik {

class PreferencesStore;

// The schedule screen's set-up as it was when monitoring last started, in the words the screen
// keeps it: the target kind ("internet" or "lan"), the address and port as typed, and the
// interval in minutes (0: none saved).
struct MonitorSetup {
    QString target;
    QString address;
    QString port;
    int intervalMinutes = 0;
};

// The two user settings: the device name and whether the internet-test disclosure was accepted.
// The only writer of their preference keys; emits changed() after every change.
class SettingsService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDeviceNameLength = 64;  // UTF-16 code units, after trimming

    SettingsService(PreferencesStore& store, QString defaultDeviceName, QObject* parent = nullptr);

    // "Tarvik on linux": the name used until the user picks one.
    static QString defaultDeviceName();

    // Reads both settings from the store; does not emit changed().
    void load();
    // Trims the name; refuses (answers false, changes nothing) an empty or over-long one.
    bool setDeviceName(const QString& name);
    void acceptInternetTestDisclosure();
    // Removes the stored key rather than storing "no".
    void revokeInternetTestDisclosure();

    // The monitor's last set-up; empty fields where nothing was saved.
    MonitorSetup monitorSetup() const;
    // Saves it; answers why it could not be saved, or none. Never throws.
    std::optional<QString> saveMonitorSetup(const MonitorSetup& setup);

    const QString& deviceName() const { return _deviceName; }
    bool internetTestDisclosureAccepted() const { return _internetTestDisclosureAccepted; }

signals:
    void changed();

private:
    PreferencesStore& _store;
    QString _deviceName;
    bool _internetTestDisclosureAccepted = false;
};

}  // namespace tarvik
