#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/host_port.h"
#include "cli/json_record.h"
#include "cli/service_options.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_text.h"
#include "core/format.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "internet/internet_consent.h"
#include "monitor/monitor_controller.h"
#include "monitor/monitor_copy.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace tarvik {

namespace {

constexpr int kDefaultPort = 52520;

// "internet", or a LAN peer as HOST[:PORT] or [IPV6]:PORT (the server's port by default).
MonitorTarget parseTarget(const QString& operand) {
    if (operand.trimmed() == QLatin1String("internet")) {
        return MonitorTarget::internet();
    }
    const HostPort peer = parseHostPort(operand, kDefaultPort);
    return MonitorTarget::lanPeer(peer.host, peer.port);
}

// "90s", "15m", "1h" (a bare number is seconds); at least one second.
std::chrono::milliseconds parseEvery(const QString& value) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,7})([smh]?)$"));
    const QRegularExpressionMatch m = form.match(value.trimmed());
    const qint64 count = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    if (count < 1) {
        throw UsageError(
            QStringLiteral("--every takes a duration of at least 1s, like 90s, 15m or 1h"));
    }
    const QString unit = m.captured(2);
    const qint64 seconds = unit == QLatin1String("h")   ? count * 3600
                           : unit == QLatin1String("m") ? count * 60
                                                        : count;
    return std::chrono::seconds(seconds);
}

QString stamp(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

nlohmann::ordered_json jsonOf(const std::optional<double>& value) {
    return jsonFigure(value);
}

void printRun(const MonitorSample& sample, const MonitorSnapshot& snapshot, bool json) {
    const QString progress = monitorProgressLine(snapshot.assessment);
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "run";
        out["at"] = sample.at.toUTC().toString(Qt::ISODate).toStdString();
        out["dl_mbps"] = jsonOf(sample.downloadMbps);
        out["ul_mbps"] = jsonOf(sample.uploadMbps);
        out["ping_ms"] = jsonOf(sample.pingMs);
        out["jitter_ms"] = jsonOf(sample.jitterMs);
        out["error"] = sample.error ? nlohmann::ordered_json(sample.error->toStdString())
                                    : nlohmann::ordered_json();
        out["baseline_mbps"] = jsonOf(snapshot.assessment.baselineMbps);
        out["low_streak"] = snapshot.assessment.lowStreak;
        out["runs"] = snapshot.samples.size();
        out["progress"] = progress.toStdString();
        printJson(out);
        return;
    }
    const QString figures =
        sample.isMeasured()
            ? QStringLiteral("download %1, upload %2, ping %3, jitter %4")
                  .arg(formatMbps(sample.downloadMbps), formatMbps(sample.uploadMbps),
                       formatMs(sample.pingMs), formatMs(sample.jitterMs))
            : QStringLiteral("failed: %1").arg(terminalSafe(sample.error.value_or(QString())));
    printLine(QStringLiteral("%1  %2 \u2014 %3").arg(stamp(sample.at), figures, progress));
}

void printAlert(const MonitorAlert& alert, bool json) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "alert";
        out["at"] = alert.at.toUTC().toString(Qt::ISODate).toStdString();
        out["title"] = monitorAlertTitle(alert).toStdString();
        out["body"] = monitorAlertBody(alert).toStdString();
        out["baseline_mbps"] = alert.baselineMbps;
        out["latest_mbps"] = alert.latestMbps;
        out["drop_percent"] = alert.dropPercent();
        out["streak"] = alert.streak;
        printJson(out);
        return;
    }
    printLine(
        QStringLiteral("%1  ALERT %2: %3")
            .arg(stamp(alert.at), terminalSafe(monitorAlertTitle(alert)), monitorAlertBody(alert)));
}

void printStart(const MonitorTarget& target, std::chrono::milliseconds every, bool json) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "started";
        out["target"] = target.label().toStdString();
        out["interval_s"] = std::chrono::duration_cast<std::chrono::seconds>(every).count();
        printJson(out);
        return;
    }
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(every).count();
    printLine(QStringLiteral("Monitoring %1 every %2 s (Ctrl-C stops)")
                  .arg(terminalSafe(target.label()))
                  .arg(seconds));
    printLine(monitorRuleSentence());
}

// What the session printed so far, to tell a new run and a new alert from the final snapshot.
struct Printed {
    std::optional<QDateTime> lastRun;
    std::optional<QDateTime> lastAlert;
};

QCoro::Task<> monitor(TarvikApp& app, SignalWatcher& watcher, MonitorTarget target,
                      std::chrono::milliseconds every, std::optional<InternetTestConsent> consent,
                      bool json, int& status) {
    MonitorController& controller = app.get<MonitorController>();
    Printed printed;
    QObject::connect(
        &controller, &MonitorController::snapshotReceived, &controller,
        [&printed, json](const MonitorSnapshot& snapshot) {
            if (!snapshot.samples.isEmpty() && printed.lastRun != snapshot.samples.last().at) {
                printed.lastRun = snapshot.samples.last().at;
                printRun(snapshot.samples.last(), snapshot, json);
            }
            if (snapshot.lastAlert && printed.lastAlert != snapshot.lastAlert->at) {
                printed.lastAlert = snapshot.lastAlert->at;
                printAlert(*snapshot.lastAlert, json);
            }
        });
    SignalFlag ended;
    QObject::connect(&controller, &MonitorController::sessionEnded, &ended, &SignalFlag::raise);
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &ended, [&controller, &ended] {
        controller.stop();  // cancels the run in flight: nothing is recorded
        ended.raise();
    });
    printStart(target, every, json);
    co_await controller.start(target, every, std::move(consent));
    co_await ended.wait();
    if (const std::optional<QString>& failure = controller.failure()) {
        printLine(QStringLiteral("tarvik-cli: monitoring stopped: ") + terminalSafe(*failure),
                  stderr);
        status = code(ExitStatus::failure);
    }
    controller.stop();
    quitSoon();
}

int runMonitor(const CommandLine& line) {
    const MonitorTarget target = parseTarget(line.operands().first());
    const std::chrono::milliseconds every = line.has(QStringLiteral("--every"))
                                                ? parseEvery(line.value(QStringLiteral("--every")))
                                                : std::chrono::hours(1);
    TarvikApp::Options options = internetServiceOptions(line);
    const bool json = line.has(QStringLiteral("--json"));

    SignalWatcher watcher;  // before any thread starts, so that no thread takes the signals
    AppStartup startup(std::move(options));
    std::optional<InternetTestConsent> consent;
    if (target.kind == MonitorTargetKind::internet) {
        consent = InternetTestConsent::granted(startup.app().settings());
        if (!consent) {
            printLine(QStringLiteral("tarvik-cli: the internet test needs your agreement first, so "
                                     "nothing was started and nothing was sent. Run "
                                     "\"tarvik-cli internet\" on a terminal to read the notice "
                                     "and agree (or add --agree to it), then start monitoring "
                                     "again."),
                      stderr);
            return code(ExitStatus::usage);
        }
    }
    int status = code(ExitStatus::ok);
    auto task = monitor(startup.app(), watcher, target, every, std::move(consent), json, status);
    QCoreApplication::exec();
    return status;
}

}  // namespace

const CliCommand& monitorCommand() {
    static const CliCommand command{
        "monitor",
        "monitor (internet | HOST[:PORT] | [IPV6]:PORT) [--every DURATION] [--json]",
        "repeat a speed test on a schedule and report lasting slowdowns",
        "Runs one speed test at once and then again DURATION after each run ends, until\n"
        "Ctrl-C or SIGTERM: the internet test, or a LAN test against a Tarvik server (port\n"
        "52520 unless given). Prints one line per run with its figures or why it failed, and\n"
        "how the series stands; an alert is printed when three runs in a row come in more than\n"
        "30% below the median of the runs before them. Each measured run is recorded in the\n"
        "history. Monitoring the internet needs the agreement that \"tarvik-cli internet\"\n"
        "asks for (or records with --agree). A run in flight when you stop is cancelled and\n"
        "not recorded.\n"
        "\n"
        "  --every DURATION  time between runs: 90s, 15m, 1h (at least 1s; default 1h)\n"
        "  --json            one JSON object per line: \"started\", then \"run\" and \"alert\"\n"
        "  --service ORIGIN  internet: measure against https://HOST[:PORT] instead\n"
        "  --cacert FILE     trust the certificates in FILE for it (PEM)\n"
        "\n"
        "Exit status: 0 stopped by a signal, 1 monitoring failed, 2 usage (or no agreement to\n"
        "the internet test).\n",
        {{"--every", true}, {"--json", false}, {"--service", true}, {"--cacert", true}},
        1,
        1,
        &runMonitor};
    return command;
}

}  // namespace tarvik
