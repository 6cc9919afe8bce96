#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tarvik::testing {

// A D-Bus daemon of the test's own, listening on a socket in a temporary folder. It knows no
// service files but the ones in `serviceDir`, so nothing is started on demand behind the test's
// back, and the user's session and system buses are never touched. The daemon ends with this
// object, or with the test process should that die first.
class PrivateSessionBus {
public:
    struct Options {
        QString serviceDir;  // a folder of .service files the bus may start; none when empty
    };

    explicit PrivateSessionBus(Options options = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Whether the daemon started and told its address.
    bool running() const { return !_address.isEmpty(); }
    QString address() const { return _address; }

    // A connection of its own to this bus; `role` tells the test's connections apart.
    QDBusConnection connect(const QString& role);

    // Freezes the daemon so that it answers nothing until resumed.
    void pause();
    void resume();

private:
    QString _writeConfig(const Options& options) const;
    void _signalDaemon(int signal);

    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QStringList _connections;
};

}  // namespace tarvik::testing
