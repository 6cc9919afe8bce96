#include "cli/serve_command.h"

#include "cli/signal_watcher.h"
#include "core/format.h"
#include "core/host_os.h"
#include "core/lan_addresses.h"
#include "core/network_type.h"
#include "core/settings_service.h"
#include "net/errors.h"
#include "platform/linux/linux_connectivity.h"
#include "platform/linux/qsettings_preferences.h"
#include "protocol/server_handlers.h"
#include "server/tarvik_server.h"

#include <QCoreApplication>

#include <cstdio>

namespace tarvik {

namespace {

void printLine(const QString& line, FILE* stream = stdout) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

QString networkTypeOrUnknown() {
    try {
        return currentNetworkType(LinuxConnectivity());
    } catch (const std::exception&) {
        return QStringLiteral("unknown");
    }
}

QString resultLine(const TestResultRecord& r) {
    return QStringLiteral("Result from %1 (%2, %3): ping %4, jitter %5, download %6, upload %7")
        .arg(r.deviceName, r.peerIp.value_or(QStringLiteral("unknown")), r.clientKind,
             formatMs(r.pingMs), formatMs(r.jitterMs), formatMbps(r.dlMbps), formatMbps(r.ulMbps));
}

}  // namespace

int runServeCommand(const QStringList& arguments) {
    std::optional<QString> name;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--name") && i + 1 < arguments.size()) {
            name = arguments[++i].trimmed();
        } else {
            return 2;
        }
    }
    if (name && (name->isEmpty() || name->size() > SettingsService::kMaxDeviceNameLength)) {
        printLine(QStringLiteral("tarvik-cli: the name must be 1 to 64 characters"), stderr);
        return 2;
    }
    // A name given on the command line wins; otherwise the desktop app's device name.
    if (!name) {
        QSettingsPreferences preferences(QSettingsPreferences::defaultFilePath());
        SettingsService settings(preferences, SettingsService::defaultDeviceName());
        settings.load();
        name = settings.deviceName();
    }

    SignalWatcher watcher;
    const QStringList candidates = detectLanIpv4Candidates();
    const ServerIdentity identity{*name, hostOsIdentifier(), networkTypeOrUnknown()};
    auto handlers = std::make_unique<ProtocolHandlers>(
        [identity] { return identity; },
        [](const TestResultRecord& record) { printLine(resultLine(record)); },
        [candidates](const std::optional<QString>& peer) {
            return isSameHostPeer(peer, candidates);
        });
    TarvikServer server(std::move(handlers));
    quint16 port = 0;
    try {
        port = server.start();
    } catch (const std::exception& error) {
        printLine(QStringLiteral("tarvik-cli: ") + QString::fromUtf8(error.what()), stderr);
        return 1;
    }

    for (const QString& address : candidates.isEmpty() ? QStringList{"127.0.0.1"} : candidates) {
        printLine(QStringLiteral("Serving on http://%1:%2").arg(address).arg(port));
    }
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, qApp, [&server] {
        server.stop();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

}  // namespace tarvik
