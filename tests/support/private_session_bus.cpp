#include "support/private_session_bus.h"

#include <QFile>

#include <csignal>

#include <sys/prctl.h>

namespace tarvik::testing {

namespace {

constexpr int kStartMs = 5000;

QString serviceDirElement(const QString& dir) {
    return dir.isEmpty() ? QString() : QStringLiteral("  <servicedir>%1</servicedir>\n").arg(dir);
}

}  // namespace

PrivateSessionBus::PrivateSessionBus(Options options) {
    if (!_dir.isValid()) {
        return;
    }
    _daemon.setProgram(QStringLiteral("dbus-daemon"));
    _daemon.setArguments({QStringLiteral("--config-file=") + _writeConfig(options),
                          QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // Should the test process die without cleaning up, the daemon goes with it.
    _daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _daemon.start();
    if (!_daemon.waitForStarted(kStartMs)) {
        return;
    }
    while (!_daemon.canReadLine() && _daemon.waitForReadyRead(kStartMs)) {
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : std::as_const(_connections)) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.kill();  // a paused daemon takes no gentler signal
        _daemon.waitForFinished(kStartMs);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& role) {
    const QString name = role + QLatin1Char('@') + _address;
    _connections.append(name);
    return QDBusConnection::connectToBus(_address, name);
}

void PrivateSessionBus::pause() {
    _signalDaemon(SIGSTOP);
}

void PrivateSessionBus::resume() {
    _signalDaemon(SIGCONT);
}

void PrivateSessionBus::_signalDaemon(int signal) {
    const qint64 pid = _daemon.processId();
    if (_daemon.state() == QProcess::Running && pid > 0) {  // never a process group
        ::kill(static_cast<pid_t>(pid), signal);
    }
}

QString PrivateSessionBus::_writeConfig(const Options& options) const {
    const QString path = _dir.filePath(QStringLiteral("bus.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return path;
    }
    const QString config =
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:path=%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "%2"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n")
            .arg(_dir.filePath(QStringLiteral("bus")), serviceDirElement(options.serviceDir));
    file.write(config.toUtf8());
    return path;
}

}  // namespace tarvik::testing
