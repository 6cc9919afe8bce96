#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/history_notice.h"
#include "cli/json_record.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_text.h"
#include "core/format.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "history/history_writer.h"
#include "server/server_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tarvik {

namespace {

QString resultLine(const TestResultRecord& r) {
    return QStringLiteral("Result from %1 (%2, %3): ping %4, jitter %5, download %6, upload %7")
        .arg(terminalSafe(r.deviceName), r.peerIp.value_or(QStringLiteral("unknown")), r.clientKind,
             formatMs(r.pingMs), formatMs(r.jitterMs), formatMbps(r.dlMbps), formatMbps(r.ulMbps));
}

nlohmann::ordered_json resultJson(const TestResultRecord& r) {
    nlohmann::ordered_json out = jsonRecord();
    out["event"] = "result";
    out["device_name"] = r.deviceName.toStdString();
    out["peer_ip"] = r.peerIp ? nlohmann::ordered_json(r.peerIp->toStdString()) : nullptr;
    out["client_kind"] = r.clientKind.toStdString();
    out["ping_ms"] = r.pingMs;
    out["jitter_ms"] = r.jitterMs;
    out["dl_mbps"] = r.dlMbps;
    out["ul_mbps"] = r.ulMbps;
    return out;
}

bool sameRecord(const TestResultRecord& a, const TestResultRecord& b) {
    return a.deviceName == b.deviceName && a.dlMbps == b.dlMbps && a.ulMbps == b.ulMbps &&
           a.pingMs == b.pingMs && a.jitterMs == b.jitterMs && a.peerIp == b.peerIp;
}

// Under which name clients on the LAN find the server, or why they cannot.
QString announcementLine(const ServerController& controller) {
    if (controller.advertising()) {
        return QStringLiteral("Announced over mDNS as \"%1\"")
            .arg(terminalSafe(controller.announcedName()));
    }
    const QString why = terminalSafe(advertiseFailureReason(controller.advertiseFailure()));
    return QStringLiteral("Not announced over mDNS (%1): clients can still reach it by address")
        .arg(why);
}

void reportServing(const ServerController& controller, bool json) {
    QStringList urls;
    const QStringList addresses = controller.lanCandidates();
    for (const QString& address : addresses.isEmpty() ? QStringList{"127.0.0.1"} : addresses) {
        urls << QStringLiteral("http://%1:%2").arg(address).arg(*controller.port());
    }
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "serving";
        out["urls"] = nlohmann::ordered_json::array();
        for (const QString& url : urls) {
            out["urls"].push_back(url.toStdString());
        }
        out["announced"] = controller.advertising();
        out["announced_name"] =
            controller.advertising()
                ? nlohmann::ordered_json(controller.announcedName().toStdString())
                : nlohmann::ordered_json(nullptr);
        printJson(out);
        return;
    }
    for (const QString& url : urls) {
        printLine(QStringLiteral("Serving on ") + url);
    }
    printLine(announcementLine(controller));
}

// How long a server ran, in the largest two units: "45 s", "2 min 5 s", "3 h 12 min".
QString servedFor(std::chrono::seconds time) {
    const qint64 s = time.count();
    if (s < 60) {
        return QStringLiteral("%1 s").arg(s);
    }
    if (s < 3600) {
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    }
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

// The server's summary once stopped: how long it served and how many results it received.
void reportStopped(std::chrono::seconds served, int received, bool json) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "stopped";
        out["served_s"] = served.count();
        out["results_received"] = received;
        printJson(out);
        return;
    }
    const QString results = received == 0   ? QStringLiteral("no results")
                            : received == 1 ? QStringLiteral("1 result")
                                            : QStringLiteral("%1 results").arg(received);
    printLine(QStringLiteral("Stopped after %1: %2 received").arg(servedFor(served), results));
}

QCoro::Task<> serve(ServerController& controller, SignalWatcher& watcher, bool json,
                    const int& received, int& status) {
    // Listening from the start: a signal during start-up ends the server once it has started.
    SignalFlag stopRequested;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &stopRequested,
                     &SignalFlag::raise);
    co_await controller.start();
    if (controller.state() != ServerState::running) {
        const QString error = controller.errorMessage().value_or(QString());
        if (json) {
            nlohmann::ordered_json out = jsonRecord();
            out["event"] = "error";
            out["error"] = error.toStdString();
            printJson(out);
        }
        printLine(QStringLiteral("tarvik-cli: ") + terminalSafe(error), stderr);
        status = code(ExitStatus::failure);
        quitSoon();
        co_return;
    }
    reportServing(controller, json);
    QElapsedTimer serving;
    serving.start();
    co_await stopRequested.wait();
    co_await controller.stop();
    reportStopped(std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::milliseconds(serving.elapsed())),
                  received, json);
    quitSoon();
}

int runServe(const CommandLine& line) {
    std::optional<QString> name;
    if (line.has(QStringLiteral("--name"))) {
        name = line.value(QStringLiteral("--name")).trimmed();
        if (SettingsService::deviceNameProblem(*name)) {
            // The name is announced by mDNS, whose instance names hold at most 63 bytes.
            throw UsageError(QStringLiteral("the name must be 1 to %1 bytes of UTF-8 (%1 letters "
                                            "of the Latin alphabet, fewer of others): a longer "
                                            "one cannot be announced on the network")
                                 .arg(SettingsService::kMaxDeviceNameBytes));
        }
    }
    const bool json = line.has(QStringLiteral("--json"));

    SignalWatcher watcher;  // before any thread starts, so that no thread takes the signals
    // A name given on the command line wins over the desktop app's saved one, unsaved.
    AppStartup startup({.deviceName = name});
    ServerController& controller = startup.app().get<ServerController>();
    std::optional<TestResultRecord> lastPrinted;
    int received = 0;
    QObject::connect(&controller, &ServerController::changed, [&] {
        const auto& results = controller.recentResults();
        if (!results.isEmpty() && (!lastPrinted || !sameRecord(*lastPrinted, results.first()))) {
            lastPrinted = results.first();
            ++received;
            if (json) {
                printJson(resultJson(*lastPrinted));
            } else {
                printLine(resultLine(*lastPrinted));
            }
        }
    });
    HistoryNotice history(startup.app().historyWriter(), QStringLiteral("result"));
    int status = code(ExitStatus::ok);
    auto task = serve(controller, watcher, json, received, status);
    const int loop = QCoreApplication::exec();
    history.close();
    return status != 0 ? status : loop;
}

}  // namespace

const CliCommand& serveCommand() {
    static const CliCommand command{
        "serve",
        "serve [--name NAME] [--json]",
        "run a LAN test server until Ctrl-C, SIGTERM or SIGHUP",
        "Runs a LAN test server on the first free port of 52520-52525 and announces it over mDNS\n"
        "(when an avahi-daemon runs). Results that clients post are printed and recorded in the\n"
        "history. Ends on Ctrl-C, SIGTERM or SIGHUP with a summary (how long it served, how many\n"
        "results it received) and status 0.\n"
        "\n"
        "  --name NAME  the name to announce (at most 63 bytes; default: the saved device name)\n"
        "  --json       one JSON object per line: \"serving\", each \"result\", \"stopped\"\n"
        "               (with \"served_s\" and \"results_received\")\n",
        {{"--name", true}, {"--json", false}},
        0,
        0,
        &runServe};
    return command;
}

}  // namespace tarvik
