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

// Why a device name was refused.
enum class DeviceNameProblem { empty, tooLong };

// The user settings: the device name, this installation's device id and whether the
// internet-test disclosure was accepted. The only writer of their preference keys; emits
// changed() after every change.
class SettingsService : public QObject {
    Q_OBJECT
public:
    // An mDNS instance name holds at most 63 bytes of UTF-8: a longer name could not be announced
    // and the server would be silently invisible.
    static constexpr int kMaxDeviceNameBytes = 63;

    SettingsService(PreferencesStore& store, QString defaultDeviceName, QObject* parent = nullptr);

    // "Tarvik on " + the host's name (its pretty name where it has one), cut to what can be
    // announced; "Tarvik on linux" when the host has no name.
    static QString defaultDeviceName(const QString& hostName = {});
    // The trimmed name, or what is wrong with it.
    static std::optional<DeviceNameProblem> deviceNameProblem(const QString& name);
    // `name` trimmed and cut at a character boundary to at most kMaxDeviceNameBytes.
    static QString fittedDeviceName(const QString& name);

    // Reads the settings from the store; does not emit changed(). Makes and stores a device id
    // when none (or an unreadable one) is stored; one that cannot be stored is used for this run.
    void load();
    // Trims the name; refuses (answers false, changes nothing) an empty or over-long one. Throws
    // when the name cannot be stored.
    bool setDeviceName(const QString& name);
    // A fresh random device id, stored. Throws when it cannot be stored (then nothing changes).
    void renewDeviceId();
    // Throw when the change cannot be stored; then nothing changes.
    void acceptInternetTestDisclosure();
    // Removes the stored key rather than storing "no".
    void revokeInternetTestDisclosure();

    // The monitor's last set-up; empty fields where nothing was saved.
    MonitorSetup monitorSetup() const;
    // Saves it; answers why it could not be saved, or none. Never throws.
    std::optional<QString> saveMonitorSetup(const MonitorSetup& setup);

    const QString& deviceName() const { return _deviceName; }
    // A random UUID in its 36-character text form; says nothing about the machine.
    const QString& deviceId() const { return _deviceId; }
    // Why the device id made at load could not be stored; none when it was (or was read).
    const std::optional<QString>& deviceIdSaveFailure() const { return _deviceIdSaveFailure; }
    bool internetTestDisclosureAccepted() const { return _internetTestDisclosureAccepted; }

    // A new random device id text.
    static QString newDeviceId();
    // Whether `text` is a device id as newDeviceId() makes them (any UUID in its text form).
    static bool isDeviceId(const QString& text);

signals:
    void changed();

private:
    PreferencesStore& _store;
    QString _deviceName;
    QString _deviceId;
    std::optional<QString> _deviceIdSaveFailure;
    bool _internetTestDisclosureAccepted = false;
};

}  // namespace tarvik
