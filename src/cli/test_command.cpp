#include "cli/test_command.h"

#include "cli/signal_watcher.h"
#include "client/client_controller.h"
#include "client/speed_test_runner.h"
#include "client/tarvik_discovery.h"
#include "core/format.h"
#include "core/settings_service.h"
#include "history/history_store.h"
#include "platform/linux/avahi_mdns.h"
#include "platform/linux/qsettings_preferences.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tarvik {

namespace {

constexpr auto kDiscoveryWait = std::chrono::seconds(5);

void printLine(const QString& line, FILE* stream = stdout) {
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

void quitSoon() {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The server named by `target`: "http://HOST:PORT", or the name of a server announced on the
// LAN. None when neither.
QCoro::Task<std::optional<DiscoveredServer>> resolveTarget(QString target,
                                                           TarvikDiscovery& discovery) {
    const QUrl url(target, QUrl::StrictMode);
    if (target.startsWith(QLatin1String("http://"))) {
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 ||
            (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()) {
            co_return std::nullopt;
        }
        co_return DiscoveredServer{QString(), QString(), url.host(),
                                   static_cast<quint16>(url.port())};
    }
    try {
        co_await discovery.start();
    } catch (const std::exception& error) {
        printLine(QStringLiteral("tarvik-cli: ") + QString::fromUtf8(error.what()), stderr);
        co_return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + kDiscoveryWait;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const DiscoveredServer& server : discovery.servers()) {
            if (server.name == target) {
                co_return server;
            }
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    printLine(QStringLiteral("tarvik-cli: no server named \"%1\" found").arg(target), stderr);
    co_return std::nullopt;
}

QString jsonOf(const ClientController& controller) {
    nlohmann::ordered_json out;
    const TestProgress last = controller.result().value_or(TestProgress{});
    const bool done = controller.phase() == ClientPhase::result;
    out["phase"] = done ? "done" : "error";
    out["ping_ms"] = last.pingMs;
    out["jitter_ms"] = last.jitterMs;
    out["dl_mbps"] = last.downloadMbps;
    out["ul_mbps"] = last.uploadMbps;
    if (last.failedPhase) {
        out["failed_phase"] = testPhaseName(*last.failedPhase).toStdString();
    }
    if (!done) {
        out["error"] =
            controller.errorMessage().value_or(QStringLiteral("cancelled")).toStdString();
    }
    return QString::fromStdString(out.dump());
}

QCoro::Task<> runTest(QString target, bool json, ClientController& controller,
                      SignalWatcher& watcher, bool& resolved) {
    const std::optional<DiscoveredServer> server =
        co_await resolveTarget(target, controller.discovery());
    resolved = server.has_value();
    if (!server) {
        quitSoon();
        co_return;
    }
    std::optional<TestPhase> shown;
    QObject::connect(&controller, &ClientController::changed, [&controller, &shown, json] {
        const auto& event = controller.lastEvent();
        if (!json && event && event->phase <= TestPhase::upload && shown != event->phase) {
            shown = event->phase;
            printLine(QStringLiteral("Measuring %1\u2026").arg(testPhaseName(event->phase)));
        }
    });
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &controller,
                     &ClientController::cancelTest);
    controller.select(*server);
    co_await controller.runTest();
    quitSoon();
}

}  // namespace

int runTestCommand(const QStringList& arguments) {
    QStringList rest = arguments;
    const bool json = rest.removeAll(QStringLiteral("--json")) > 0;
    if (rest.size() != 1 || rest.first().startsWith(u'-')) {
        return 2;
    }

    SignalWatcher watcher;
    QSettingsPreferences preferences(QSettingsPreferences::defaultFilePath());
    SettingsService settings(preferences, SettingsService::defaultDeviceName());
    settings.load();
    AvahiMdns mdns;
    HistoryStore history;
    ClientController controller(
        [&settings] { return settings.deviceName(); },
        std::make_unique<TarvikDiscovery>([&mdns](QString type) { return mdns.browse(type); }),
        history);
    bool resolved = false;
    auto task = runTest(rest.first(), json, controller, watcher, resolved);
    QCoreApplication::exec();

    if (!resolved) {
        return rest.first().startsWith(QLatin1String("http://")) ? 2 : 1;
    }
    if (json) {
        printLine(jsonOf(controller));
    }
    switch (controller.phase()) {
        case ClientPhase::result: {
            const TestProgress& done = *controller.result();
            if (!json) {
                printLine(QStringLiteral("Ping      ") + formatMs(done.pingMs));
                printLine(QStringLiteral("Jitter    ") + formatMs(done.jitterMs));
                printLine(QStringLiteral("Download  ") + formatMbps(done.downloadMbps));
                printLine(QStringLiteral("Upload    ") + formatMbps(done.uploadMbps));
            }
            return 0;
        }
        case ClientPhase::error: {
            if (!json) {
                const auto& failed = controller.result();
                const QString where = failed && failed->failedPhase
                                          ? testPhaseName(*failed->failedPhase)
                                          : QStringLiteral("connect");
                printLine(QStringLiteral("Test failed during %1: %2")
                              .arg(where, controller.errorMessage().value_or(QString())),
                          stderr);
            }
            return 1;
        }
        default:
            if (!json) {
                printLine(QStringLiteral("Test cancelled"), stderr);
            }
            return 1;
    }
}

}  // namespace tarvik
