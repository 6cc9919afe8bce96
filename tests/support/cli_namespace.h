#pragma once
// A network namespace of the test's own and tarvik-cli started inside it, for tests that need
// addresses or host names of their own without touching the machine's.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace tarvik::testing {

// A network namespace with only its loopback up; removed at the end.
class CliNamespace {
public:
    explicit CliNamespace(const QString& prefix)
        : _name(QStringLiteral("%1-%2").arg(prefix).arg(::getpid())) {
        _ok = ip({"netns", "add", _name}) && ip({"-n", _name, "link", "set", "lo", "up"});
    }
    ~CliNamespace() { ip({"netns", "del", _name}); }
    CliNamespace(const CliNamespace&) = delete;
    CliNamespace& operator=(const CliNamespace&) = delete;

    bool ok() const { return _ok; }
    const QString& name() const { return _name; }
    // One more address of this namespace's own, on its loopback ("10.99.0.2/32").
    bool addAddress(const QString& cidr) const {
        return ip({"-n", _name, "addr", "add", cidr, "dev", "lo"});
    }

    // `ip` with `arguments`; whether it succeeded.
    static bool ip(const QStringList& arguments) {
        QProcess ip;
        ip.start(QStringLiteral("ip"), arguments);
        return ip.waitForFinished(10'000) && ip.exitStatus() == QProcess::NormalExit &&
               ip.exitCode() == 0;
    }

private:
    QString _name;
    bool _ok = false;
};

// tarvik-cli in the namespace, with its settings and history in `home`, under `hostName` when
// given (a UTS namespace of its own).
inline void startInNamespace(QProcess& process, const CliNamespace& ns, const QString& home,
                             const QStringList& arguments, const QString& hostName = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    process.setProcessEnvironment(environment);
    QStringList command{"netns", "exec", ns.name()};
    if (!hostName.isEmpty()) {
        command << "unshare"
                << "--uts"
                << "sh"
                << "-c" << QStringLiteral("hostname %1 && exec \"$0\" \"$@\"").arg(hostName);
    }
    command << QStringLiteral(TARVIK_CLI_PATH) << arguments;
    process.start(QStringLiteral("ip"), command);
}

}  // namespace tarvik::testing
