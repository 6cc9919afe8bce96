#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/history_notice.h"
#include "cli/host_port.h"
#include "cli/json_record.h"
#include "cli/metrics_endpoint.h"
#include "cli/monitor_metrics.h"
#include "cli/service_options.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_text.h"
#include "core/format.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "history/history_writer.h"
#include "internet/internet_consent.h"
#include "monitor/monitor_controller.h"
#include "monitor/monitor_copy.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <unistd.h>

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

// The time between runs, and how the user wrote it ("15m" is echoed as "15 min").
struct Every {
    std::chrono::milliseconds duration;
    QString words;
};

// "90s", "15m", "1h" (a bare number is seconds); at least one second.
Every parseEvery(const QString& value) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,7})([smh]?)$"));
    const QRegularExpressionMatch m = form.match(value.trimmed());
    const qint64 count = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    if (count < 1) {
        throw UsageError(
            QStringLiteral("--every takes a duration of at least 1s and at most 7 digits, like "
                           "90s, 15m or 1h"));
    }
    const QString unit = m.captured(2);
    const qint64 seconds = unit == QLatin1String("h")   ? count * 3600
                           : unit == QLatin1String("m") ? count * 60
                                                        : count;
    const QString word = unit == QLatin1String("h")   ? QStringLiteral("h")
                         : unit == QLatin1String("m") ? QStringLiteral("min")
                                                      : QStringLiteral("s");
    return Every{std::chrono::seconds(seconds), QStringLiteral("%1 %2").arg(count).arg(word)};
}

QString stamp(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

nlohmann::ordered_json jsonOf(const std::optional<double>& value) {
    return jsonFigure(value);
}

std::string utc(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODate).toStdString();
}

// "download 94.3 Mbps, upload 18.5 Mbps, ping 1.40 ms, jitter 0.20 ms", leaving out what the
// run did not measure (an internet run may have no jitter), or "failed: " and why.
QString runFigures(const MonitorSample& sample) {
    if (!sample.isMeasured()) {
        return QStringLiteral("failed: %1").arg(terminalSafe(sample.error.value_or(QString())));
    }
    QStringList figures{QStringLiteral("download ") + formatMbps(sample.downloadMbps)};
    if (sample.uploadMbps) {
        figures << QStringLiteral("upload ") + formatMbps(sample.uploadMbps);
    }
    if (sample.pingMs) {
        figures << QStringLiteral("ping ") + formatMs(sample.pingMs);
    }
    if (sample.jitterMs) {
        figures << QStringLiteral("jitter ") + formatMs(sample.jitterMs);
    }
    return figures.join(QStringLiteral(", "));
}

void printRun(const MonitorSample& sample, const MonitorSnapshot& snapshot, bool json) {
    const QString progress = monitorProgressLine(snapshot.assessment);
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "run";
        out["at"] = utc(sample.at);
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
        out["next_run_at"] = snapshot.nextRunAt ? nlohmann::ordered_json(utc(*snapshot.nextRunAt))
                                                : nlohmann::ordered_json();
        printJson(out);
        return;
    }
    printLine(
        QStringLiteral("%1  %2 \u2014 %3").arg(stamp(sample.at), runFigures(sample), progress));
}

// The JSON event and the word that starts the line: the same names as ping's for an outage.
struct AlertWords {
    const char* event;
    const char* tag;
};

AlertWords alertWords(MonitorAlertKind kind) {
    switch (kind) {
        case MonitorAlertKind::outage:
            return {"outage_began", "OUTAGE"};
        case MonitorAlertKind::recovery:
            return {"outage_ended", "BACK"};
        case MonitorAlertKind::regression:
            break;
    }
    return {"alert", "ALERT"};
}

void printAlert(const MonitorAlert& alert, bool json) {
    const AlertWords words = alertWords(alert.kind);
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = words.event;
        out["at"] = utc(alert.at);
        out["title"] = monitorAlertTitle(alert).toStdString();
        out["body"] = monitorAlertBody(alert).toStdString();
        switch (alert.kind) {
            case MonitorAlertKind::regression:
                out["baseline_mbps"] = alert.baselineMbps;
                out["latest_mbps"] = alert.latestMbps;
                out["drop_percent"] = alert.dropPercent();
                out["streak"] = alert.streak;
                break;
            case MonitorAlertKind::outage:
                out["since"] = utc(alert.outageSince);
                out["failures"] = alert.failedRuns;
                out["error"] = alert.reason.toStdString();
                break;
            case MonitorAlertKind::recovery:
                out["since"] = utc(alert.outageSince);
                out["duration_s"] = static_cast<double>(alert.outageDuration.count()) / 1000.0;
                out["failures"] = alert.failedRuns;
                break;
        }
        printJson(out);
        return;
    }
    printLine(QStringLiteral("%1  %2 %3: %4")
                  .arg(stamp(alert.at), QLatin1String(words.tag),
                       terminalSafe(monitorAlertTitle(alert)),
                       terminalSafe(monitorAlertBody(alert))));
}

void printStart(const MonitorTarget& target, const Every& every, bool json) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "started";
        out["target"] = target.label().toStdString();
        out["interval_s"] =
            std::chrono::duration_cast<std::chrono::seconds>(every.duration).count();
        printJson(out);
        return;
    }
    printLine(QStringLiteral("Monitoring %1 every %2 (Ctrl-C stops)")
                  .arg(terminalSafe(target.label()), every.words));
    printLine(monitorRuleSentence());
}

// What the session printed so far, to tell a new run and a new alert from the final snapshot,
// and to sum the session up at the end.
struct Printed {
    std::optional<QDateTime> lastRun;
    std::optional<QDateTime> lastAlert;
    int runs = 0;
    int failures = 0;
    int alerts = 0;  // slowdowns
    int outages = 0;
    std::optional<MonitorAssessment> assessment;
};

// On a terminal, someone watches: say when a run starts and when the next one is due.
void printRunStarted(const QDateTime& at, int run) {
    printLine(QStringLiteral("%1  run %2 started").arg(stamp(at)).arg(run));
}

void printNextRun(const QDateTime& at) {
    printLine(QStringLiteral("next run at %1").arg(at.toString(QStringLiteral("HH:mm:ss"))));
}

// As ping does when stopped: the session in two lines (three when runs were not recorded).
void printSummary(const MonitorTarget& target, const Printed& printed, int historyLost, bool json) {
    const std::optional<double> baseline =
        printed.assessment ? printed.assessment->baselineMbps : std::nullopt;
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "summary";
        out["target"] = target.label().toStdString();
        out["runs"] = printed.runs;
        out["failures"] = printed.failures;
        out["baseline_mbps"] = jsonOf(baseline);
        out["alerts"] = printed.alerts;
        out["outages"] = printed.outages;
        out["history_lost"] = historyLost;
        printJson(out);
        return;
    }
    printLine(QString());  // as ping does: apart from the runs (and from a ^C on a terminal)
    printLine(QStringLiteral("--- %1 monitoring: %2 run%3, %4 failed ---")
                  .arg(terminalSafe(target.label()))
                  .arg(printed.runs)
                  .arg(printed.runs == 1 ? QString() : QStringLiteral("s"))
                  .arg(printed.failures));
    QString alerts = printed.alerts == 1 ? QStringLiteral("1 alert raised")
                                         : QStringLiteral("%1 alerts raised").arg(printed.alerts);
    if (printed.outages > 0) {
        alerts += printed.outages == 1 ? QStringLiteral(", 1 outage")
                                       : QStringLiteral(", %1 outages").arg(printed.outages);
    }
    printLine(baseline ? QStringLiteral("baseline %1 from the last %2 measured runs, %3")
                             .arg(formatMbps(baseline))
                             .arg(printed.assessment->baselineRuns)
                             .arg(alerts)
                       : QStringLiteral("no baseline yet, %1").arg(alerts));
    if (historyLost > 0) {
        printLine(historyLost == 1
                      ? QStringLiteral("1 run not recorded in the history")
                      : QStringLiteral("%1 runs not recorded in the history").arg(historyLost));
    }
}

struct Session {
    MonitorTarget target;
    Every every;
    std::optional<InternetTestConsent> consent;
    bool json = false;
    bool notify = false;
    MetricsEndpoint* metrics = nullptr;  // serves the session's figures when given
    HistoryNotice* history = nullptr;
};

QCoro::Task<> monitor(TarvikApp& app, SignalWatcher& watcher, Session session, int& status) {
    MonitorController& controller = app.get<MonitorController>();
    const bool json = session.json;
    const bool watched = !json && ::isatty(STDOUT_FILENO) == 1;
    Printed printed;
    MonitorMetrics figures(session.target);
    MetricsEndpoint* const metrics = session.metrics;
    if (metrics != nullptr) {
        metrics->publish(figures.text());
    }
    HistoryWriter& writer = app.historyWriter();
    const QObject frame;  // ends the connection with this frame, which it reaches into
    QObject::connect(&writer, &HistoryWriter::lost, &frame, [&figures, &writer, metrics] {
        figures.setHistoryLost(writer.losses().count);
        if (metrics != nullptr) {
            metrics->publish(figures.text());
        }
    });
    QObject::connect(&controller, &MonitorController::runStarted, &controller,
                     [&printed, watched](const QDateTime& at) {
                         if (watched) {
                             printRunStarted(at, printed.runs + 1);
                         }
                     });
    QObject::connect(
        &controller, &MonitorController::snapshotReceived, &controller,
        [&printed, &figures, metrics, json, watched](const MonitorSnapshot& snapshot) {
            printed.assessment = snapshot.assessment;
            if (!snapshot.samples.isEmpty() && printed.lastRun != snapshot.samples.last().at) {
                const MonitorSample& sample = snapshot.samples.last();
                printed.lastRun = sample.at;
                ++printed.runs;
                printed.failures += sample.isMeasured() ? 0 : 1;
                figures.addRun(sample, snapshot);
                if (metrics != nullptr) {
                    metrics->publish(figures.text());
                }
                printRun(sample, snapshot, json);
            }
            if (snapshot.lastAlert && printed.lastAlert != snapshot.lastAlert->at) {
                printed.lastAlert = snapshot.lastAlert->at;
                printed.alerts += snapshot.lastAlert->kind == MonitorAlertKind::regression ? 1 : 0;
                printed.outages += snapshot.lastAlert->kind == MonitorAlertKind::outage ? 1 : 0;
                printAlert(*snapshot.lastAlert, json);
            }
            if (watched && snapshot.nextRunAt) {
                printNextRun(*snapshot.nextRunAt);
            }
        });
    SignalFlag ended;
    bool stoppedBySignal = false;
    QObject::connect(&controller, &MonitorController::sessionEnded, &ended, &SignalFlag::raise);
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &ended,
                     [&controller, &ended, &stoppedBySignal] {
                         stoppedBySignal = true;
                         controller.stop();  // cancels the run in flight: nothing is recorded
                         ended.raise();
                     });
    printStart(session.target, session.every, json);
    co_await controller.start(session.target, session.every.duration, std::move(session.consent));
    if (session.notify && !controller.showsDesktopNotifications()) {
        printLine(QStringLiteral("tarvik-cli: no desktop notification service answers, so alerts "
                                 "are printed here only"),
                  stderr);
    }
    co_await ended.wait();
    if (const std::optional<QString>& failure = controller.failure()) {
        printLine(QStringLiteral("tarvik-cli: monitoring stopped: ") + terminalSafe(*failure),
                  stderr);
        status = code(ExitStatus::failure);
    }
    controller.stop();
    // The last run's row gets its bounded try; whatever could not be written is said and counted.
    const int historyLost = session.history->close().count;
    figures.setHistoryLost(historyLost);
    if (metrics != nullptr) {
        metrics->publish(figures.text());
    }
    // Runs until stopped: a signal is how it ends, so it ends well (status 0) with a summary.
    if (stoppedBySignal) {
        printSummary(session.target, printed, historyLost, json);
    }
    quitSoon();
}

// An option given with an empty value counts as left out: a service's configuration file may
// leave a setting empty, and the command line built from it still carries the option.
std::optional<QString> givenValue(const CommandLine& line, const QString& option) {
    if (!line.has(option) || line.value(option).trimmed().isEmpty()) {
        return std::nullopt;
    }
    return line.value(option);
}

int runMonitor(const CommandLine& line) {
    const std::optional<QString> every = givenValue(line, QStringLiteral("--every"));
    Session session{
        .target = parseTarget(line.operands().first()),
        .every = every ? parseEvery(*every) : Every{std::chrono::hours(1), QStringLiteral("1 h")},
        .json = line.has(QStringLiteral("--json")),
        .notify = line.has(QStringLiteral("--notify"))};
    TarvikApp::Options options = internetServiceOptions(line);
    options.monitorDesktopAlerts = session.notify;  // a headless box has no desktop

    std::optional<MetricsEndpoint::Address> metricsAddress;
    if (const std::optional<QString> metrics = givenValue(line, QStringLiteral("--metrics"))) {
        metricsAddress = MetricsEndpoint::parseAddress(*metrics);
    }

    SignalWatcher watcher;  // before any thread starts, so that no thread takes the signals
    MetricsEndpoint metrics;
    if (metricsAddress) {
        try {
            metrics.start(*metricsAddress);
        } catch (const std::exception& error) {
            printLine(QStringLiteral("tarvik-cli: ") + QString::fromUtf8(error.what()), stderr);
            return code(ExitStatus::failure);
        }
        session.metrics = &metrics;
    }
    AppStartup startup(std::move(options));
    if (session.target.kind == MonitorTargetKind::internet) {
        SettingsService& settings = startup.app().settings();
        if (line.has(QStringLiteral("--agree")) && !InternetTestConsent::granted(settings)) {
            settings.acceptInternetTestDisclosure();  // as "tarvik-cli internet --agree" does
        }
        session.consent = InternetTestConsent::granted(settings);
        if (!session.consent) {
            printLine(QStringLiteral("tarvik-cli: the internet test needs your agreement first, so "
                                     "nothing was started and nothing was sent. Run "
                                     "\"tarvik-cli internet\" on a terminal to read the notice "
                                     "and agree, or add --agree to agree to it, then start "
                                     "monitoring again."),
                      stderr);
            return code(ExitStatus::usage);
        }
    }
    HistoryNotice history(startup.app().historyWriter(), QStringLiteral("run"));
    session.history = &history;
    int status = code(ExitStatus::ok);
    if (const std::optional<QString> failure =
            runEventLoop(monitor(startup.app(), watcher, std::move(session), status))) {
        return commandFailed("monitor", *failure);
    }
    return status;
}

}  // namespace

const CliCommand& monitorCommand() {
    static const CliCommand command{
        "monitor",
        "monitor (internet | HOST[:PORT] | [IPV6]:PORT) [--every DURATION] [--json] [--notify] "
        "[--agree] [--metrics [ADDRESS:]PORT]",
        "repeat a speed test on a schedule and report lasting slowdowns",
        "Runs one speed test at once and then again DURATION after each run ends, until\n"
        "Ctrl-C, SIGTERM or SIGHUP: the internet test, or a LAN test against a Tarvik server "
        "(port\n"
        "52520 unless given). Prints one line per run with its figures or why it failed, and\n"
        "how the series stands (on a terminal also when each run starts and when the next is\n"
        "due); an alert is printed when three measured runs in a row come in more than 30%\n"
        "below the median of the runs before them (failed runs between them do not count),\n"
        "an outage when two runs in a row fail, and its end when a run measures again. Each\n"
        "measured run is recorded in the history; a run that cannot be is said on stderr.\n"
        "Monitoring the internet needs the agreement that \"tarvik-cli internet\" asks for\n"
        "(or --agree). A run in flight when you stop is cancelled and not recorded; the\n"
        "session is then summed up: runs, failures, baseline and alerts raised.\n"
        "\n"
        "  --every DURATION  time between runs: 90s, 15m, 1h (at least 1s; default 1h, also\n"
        "                    when empty)\n"
        "  --json            one JSON object per line: \"started\", then \"run\", \"alert\",\n"
        "                    \"outage_began\" and \"outage_ended\", and \"summary\" when stopped\n"
        "  --notify          also show each alert as a desktop notification\n"
        "  --agree           internet: record your agreement to the notice without asking\n"
        "  --metrics [ADDRESS:]PORT\n"
        "                    serve the figures for Prometheus at http://ADDRESS:PORT/metrics\n"
        "                    (127.0.0.1 unless an address is given; none when empty)\n"
        "  --service ORIGIN  internet: measure against https://HOST[:PORT] instead\n"
        "  --cacert FILE     trust the certificates in FILE for it (PEM)\n"
        "\n"
        "Exit status: 0 stopped by a signal, 1 monitoring failed, 2 usage (or no agreement to\n"
        "the internet test).\n",
        {{"--every", true},
         {"--json", false},
         {"--notify", false},
         {"--agree", false},
         {"--metrics", true},
         {"--service", true},
         {"--cacert", true}},
        1,
        1,
        &runMonitor};
    return command;
}

}  // namespace tarvik
