#include "cli/serve_command.h"

#include "cli/signal_watcher.h"
#include "core/format.h"
#include "core/settings_service.h"
#include "history/history_store.h"
#include "platform/linux/avahi_mdns.h"
#include "platform/linux/linux_connectivity.h"
#include "platform/linux/qsettings_preferences.h"
#include "server/server_controller.h"

#include <QCoreApplication>

#include <cstdio>

namespace tarvik {

namespace {

void printLine(const QString& line, FILE* stream = stdout) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

QString resultLine(const TestResultRecord& r) {
    return QStringLiteral("Result from %1 (%2, %3): ping %4, jitter %5, download %6, upload %7")
        .arg(r.deviceName, r.peerIp.value_or(QStringLiteral("unknown")), r.clientKind,
             formatMs(r.pingMs), formatMs(r.jitterMs), formatMbps(r.dlMbps), formatMbps(r.ulMbps));
}

bool sameRecord(const TestResultRecord& a, const TestResultRecord& b) {
    return a.deviceName == b.deviceName && a.dlMbps == b.dlMbps && a.ulMbps == b.ulMbps &&
           a.pingMs == b.pingMs && a.jitterMs == b.jitterMs && a.peerIp == b.peerIp;
}

QCoro::Task<> serve(ServerController& controller, SignalWatcher& watcher, int& status) {
    co_await controller.start();
    if (controller.state() != ServerState::running) {
        printLine(QStringLiteral("tarvik-cli: ") + controller.errorMessage().value_or(QString()),
                  stderr);
        status = 1;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        co_return;
    }
    const QStringList addresses = controller.lanCandidates();
    for (const QString& address : addresses.isEmpty() ? QStringList{"127.0.0.1"} : addresses) {
        printLine(QStringLiteral("Serving on http://%1:%2").arg(address).arg(*controller.port()));
    }
    printLine(controller.advertising()
                  ? QStringLiteral("Announced over mDNS")
                  : QStringLiteral("Not announced over mDNS (no avahi-daemon)"));
    co_await qCoro(&watcher, &SignalWatcher::terminationRequested);
    co_await controller.stop();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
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
    AvahiMdns mdns;
    HistoryStore history;
    ServerController controller(
        [name] { return *name; }, history,
        [&mdns](MdnsServiceInfo service) { return mdns.registerService(service); },
        {.connectivity = [] { return LinuxConnectivity().activeKinds(); }});
    std::optional<TestResultRecord> lastPrinted;
    QObject::connect(&controller, &ServerController::changed, [&] {
        const auto& results = controller.recentResults();
        if (!results.isEmpty() && (!lastPrinted || !sameRecord(*lastPrinted, results.first()))) {
            lastPrinted = results.first();
            printLine(resultLine(*lastPrinted));
        }
    });
    int status = 0;
    auto task = serve(controller, watcher, status);
    const int loop = QCoreApplication::exec();
    return status != 0 ? status : loop;
}

}  // namespace tarvik
