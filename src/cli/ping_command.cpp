#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/host_port.h"
#include "cli/json_record.h"
#include "cli/metrics_endpoint.h"
#include "cli/ping_metrics.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_text.h"
#include "core/signal_flag.h"
#include "ping/outage_notification.h"
#include "ping/ping_monitor.h"
#include "ping/ping_monitor_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <limits>
#include <memory>
#include <vector>

namespace tarvik {

namespace {

constexpr int kDefaultTcpPort = 443;

// --count N, --outage N: a whole number of attempts from 1 to the largest an int holds.
std::optional<int> parseAttempts(const CommandLine& line, const QString& option) {
    if (!line.has(option)) {
        return std::nullopt;
    }
    static const QRegularExpression digits(QStringLiteral("^\\d{1,10}$"));
    const QString value = line.value(option).trimmed();
    const qint64 count = digits.match(value).hasMatch() ? value.toLongLong() : 0;
    if (count < 1 || count > std::numeric_limits<int>::max()) {
        throw UsageError(QStringLiteral("%1 takes a whole number of attempts from 1 to %2")
                             .arg(option)
                             .arg(std::numeric_limits<int>::max()));
    }
    return int(count);
}

// "10.0.0.1: " before each line when several hosts share the output, as fping does.
QString prefixed(const QString& line, const QString& host, bool several) {
    return several ? terminalSafe(host) + QStringLiteral(": ") + line : line;
}

// "14:02:07", the local time of a moment on the session's clock.
QString clockTime(const PingSnapshot& snapshot, std::chrono::milliseconds at) {
    return QDateTime::fromMSecsSinceEpoch(snapshot.startedAtMs + at.count())
        .toString(QStringLiteral("HH:mm:ss"));
}

void printOutage(const PingOutageEvent& event, const PingSnapshot& snapshot, bool json,
                 bool several) {
    const PingOutage& outage = event.outage;
    const bool began = event.kind == PingOutageEvent::Kind::began;
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = began ? "outage_began" : "outage_ended";
        out["host"] = snapshot.host.toStdString();
        out["first_seq"] = outage.firstSeq;
        out["began"] = QDateTime::fromMSecsSinceEpoch(snapshot.startedAtMs + outage.began.count())
                           .toUTC()
                           .toString(Qt::ISODateWithMs)
                           .toStdString();
        if (!began && outage.ended) {
            out["ended"] =
                QDateTime::fromMSecsSinceEpoch(snapshot.startedAtMs + outage.ended->count())
                    .toUTC()
                    .toString(Qt::ISODateWithMs)
                    .toStdString();
            out["duration_ms"] = outage.duration(*outage.ended).count();
            out["unanswered"] = outage.unanswered;
        }
        printJson(out);
        return;
    }
    if (began) {
        printLine(prefixed(QStringLiteral("outage began at %1: no answer since seq=%2")
                               .arg(clockTime(snapshot, outage.began))
                               .arg(outage.firstSeq),
                           snapshot.host, several));
        return;
    }
    printLine(prefixed(
        QStringLiteral("outage ended at %1: %2 without an answer (%3 attempts)")
            .arg(clockTime(snapshot, outage.ended.value_or(outage.began)),
                 formatOutageDuration(outage.duration(outage.ended.value_or(outage.began))))
            .arg(outage.unanswered),
        snapshot.host, several));
}

// "10.0.0.1" for an echo, "10.0.0.1 port 443" for a connect.
QString target(const PingSnapshot& snapshot) {
    const QString host = terminalSafe(snapshot.host);
    return snapshot.method == PingMethod::icmpEcho
               ? host
               : QStringLiteral("%1 port %2").arg(host).arg(snapshot.port);
}

// ICMP echo unless the operand names a port or --tcp asks for TCP, or no ICMP socket can be
// opened (then the reason goes to standard error and TCP connect is used).
PingMethod chooseMethod(PingMonitorController& controller, const HostPort& target, bool tcp) {
    if (tcp || target.portGiven) {
        return PingMethod::tcpConnect;
    }
    const IcmpAccess& access = controller.icmpAccess();
    if (access.available()) {
        return PingMethod::icmpEcho;
    }
    printLine(access.unavailableReason, stderr);
    printLine(QStringLiteral("Using TCP connect to port %1 instead.").arg(target.port), stderr);
    return PingMethod::tcpConnect;
}

QString figure(std::optional<double> ms) {
    return ms ? QString::number(*ms, 'f', 2) : QStringLiteral("-");
}

void printAttempt(const PingSample& sample, const PingSnapshot& snapshot, bool json, bool several) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "attempt";
        out["host"] = snapshot.host.toStdString();
        out["seq"] = sample.seq;
        out["method"] = pingMethodName(snapshot.method).toStdString();
        out["outcome"] = pingOutcomeName(sample.outcome).toStdString();
        out["rtt_ms"] = jsonFigure(sample.rttMs);
        printJson(out);
        return;
    }
    QString line =
        QStringLiteral("seq=%1 %2").arg(sample.seq).arg(pingOutcomeWords(sample.outcome));
    if (sample.rttMs) {
        line += QStringLiteral(" %1 ms").arg(figure(sample.rttMs));
    }
    printLine(prefixed(line, snapshot.host, several));
}

void printSummary(const PingSnapshot& snapshot, bool json) {
    const PingSummary& window = snapshot.summary;
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "summary";
        out["host"] = snapshot.host.toStdString();
        out["method"] = pingMethodName(snapshot.method).toStdString();
        out["port"] = snapshot.method == PingMethod::tcpConnect
                          ? nlohmann::ordered_json(snapshot.port)
                          : nlohmann::ordered_json(nullptr);
        out["attempts"] = snapshot.attempts;
        out["answered"] = snapshot.answered;
        out["lost"] = snapshot.lost;
        out["errors"] = snapshot.errors;
        out["outages"] = snapshot.outages.size();
        out["window_sent"] = window.sent;
        out["loss_percent"] = jsonFigure(window.lossPercent);
        out["min_ms"] = jsonFigure(window.minMs);
        out["avg_ms"] = jsonFigure(window.meanMs);
        out["max_ms"] = jsonFigure(window.maxMs);
        out["jitter_ms"] = jsonFigure(window.jitterMs);
        out["headline"] = finishedLossHeadline(window).toStdString();
        printJson(out);
        return;
    }
    printLine(QStringLiteral("--- %1: last %2 %3 ---")
                  .arg(target(snapshot))
                  .arg(window.sent)
                  .arg(window.sent == 1 ? QStringLiteral("probe") : QStringLiteral("probes")));
    printLine(QStringLiteral("%1 answered, %2 no answer, %3 could not be sent, %4 loss")
                  .arg(window.answered)
                  .arg(window.lost)
                  .arg(window.errors)
                  .arg(formatLossPercent(window.lossPercent)));
    printLine(QStringLiteral("min/avg/max/jitter = %1/%2/%3/%4 ms")
                  .arg(figure(window.minMs), figure(window.meanMs), figure(window.maxMs),
                       figure(window.jitterMs)));
    printLine(finishedLossHeadline(window));
    if (!snapshot.outages.isEmpty()) {
        std::chrono::milliseconds silent{0};
        for (const PingOutage& outage : snapshot.outages) {
            silent += outage.duration(snapshot.elapsed);
        }
        printLine(QStringLiteral("%1 %2, %3 without an answer in all")
                      .arg(snapshot.outages.size())
                      .arg(snapshot.outages.size() == 1 ? QStringLiteral("outage")
                                                        : QStringLiteral("outages"))
                      .arg(formatOutageDuration(silent)));
    }
}

// One host of the command and its session: the first on the root's controller, the others on
// siblings of it, all at once.
struct HostSession {
    HostPort target;
    PingMethod method = PingMethod::tcpConnect;
    PingMonitorController* controller = nullptr;
    std::unique_ptr<PingMonitorController> owned;
    std::unique_ptr<PingMetrics> figures;
    int printed = 0;
    std::unique_ptr<SignalFlag> ended = std::make_unique<SignalFlag>();
};

void publish(MetricsEndpoint* metrics, const std::vector<HostSession>& sessions) {
    if (metrics == nullptr) {
        return;
    }
    QList<const PingMetrics*> figures;
    for (const HostSession& session : sessions) {
        figures.append(session.figures.get());
    }
    metrics->publish(PingMetrics::text(figures));
}

QCoro::Task<> ping(TarvikApp& app, SignalWatcher& watcher, QList<HostPort> targets, bool tcp,
                   PingMonitorController::SessionChoices choices, bool json,
                   MetricsEndpoint* metrics, int& status) {
    PingMonitorController& first = app.get<PingMonitorController>();
    const bool several = targets.size() > 1;
    std::vector<HostSession> sessions;
    for (const HostPort& target : targets) {
        HostSession session{.target = target};
        if (sessions.empty()) {
            session.controller = &first;
        } else {
            session.owned = first.sibling();
            session.controller = session.owned.get();
        }
        session.method = chooseMethod(first, target, tcp);
        session.figures = std::make_unique<PingMetrics>(target.host, target.port, session.method);
        sessions.push_back(std::move(session));
    }
    publish(metrics, sessions);
    bool stopped = false;  // by a signal
    for (HostSession& session : sessions) {
        PingMonitorController* controller = session.controller;
        // A snapshot may bring several attempts at once (a quick answer waits for a slower
        // earlier one): each is printed once, in the order they were sent.
        QObject::connect(
            controller, &PingMonitorController::snapshotReceived, controller,
            [&session, &sessions, metrics, json, several](const PingSnapshot& snapshot) {
                for (const PingSample& sample : snapshot.samples) {
                    if (sample.seq <= session.printed) {
                        continue;
                    }
                    session.printed = sample.seq;
                    printAttempt(sample, snapshot, json, several);
                    session.figures->add(sample, snapshot);
                }
                publish(metrics, sessions);
            });
        QObject::connect(
            controller, &PingMonitorController::outageChanged, controller,
            [json, several](const PingOutageEvent& event, const PingSnapshot& snapshot) {
                printOutage(event, snapshot, json, several);
            });
        QObject::connect(controller, &PingMonitorController::sessionEnded, session.ended.get(),
                         &SignalFlag::raise);
        QObject::connect(&watcher, &SignalWatcher::terminationRequested, controller,
                         [controller, &stopped] {
                             stopped = true;
                             controller->stop();
                         });
    }
    for (HostSession& session : sessions) {
        if (!json) {
            const QString host = terminalSafe(session.target.host);
            printLine(session.method == PingMethod::icmpEcho
                          ? QStringLiteral("ICMP echo to %1, once a second").arg(host)
                          : QStringLiteral("TCP connect to %1 port %2, once a second")
                                .arg(host)
                                .arg(session.target.port));
        }
        session.controller->start(session.target.host, session.target.port, session.method,
                                  choices);
    }
    bool allAnswered = true;
    for (HostSession& session : sessions) {
        co_await session.ended->wait();
    }
    for (HostSession& session : sessions) {
        PingMonitorController& controller = *session.controller;
        if (const std::optional<QString>& failure = controller.failure()) {
            printLine(QStringLiteral("tarvik-cli: ping stopped: ") + terminalSafe(*failure),
                      stderr);
        }
        // Stopped before its first attempt ended, the session still says so in its summary.
        const PingSnapshot last = controller.snapshot().value_or(PingSnapshot{
            .host = session.target.host, .port = session.target.port, .method = session.method});
        printSummary(last, json);
        // Stopped by the user before anything could be judged is no failure; otherwise, as
        // ping(8) and fping, a host that answered nothing fails the command.
        const bool judged = last.attempts > 0 || !stopped;
        allAnswered = allAnswered && (last.answered > 0 || !judged);
    }
    status = allAnswered ? code(ExitStatus::ok) : code(ExitStatus::failure);
    quitSoon();
}

int runPing(const CommandLine& line) {
    QList<HostPort> targets;
    for (const QString& operand : line.operands()) {
        targets.append(parseHostPort(operand, kDefaultTcpPort));
    }
    const PingMonitorController::SessionChoices choices{
        .count = parseAttempts(line, QStringLiteral("--count")),
        .outageAfter = parseAttempts(line, QStringLiteral("--outage"))};
    const bool json = line.has(QStringLiteral("--json"));
    const bool tcp = line.has(QStringLiteral("--tcp"));
    std::optional<MetricsEndpoint::Address> metricsAddress;
    if (line.has(QStringLiteral("--metrics"))) {
        metricsAddress = MetricsEndpoint::parseAddress(line.value(QStringLiteral("--metrics")));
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
    }
    TarvikApp::Options options;
    options.pingDesktopNotifications = line.has(QStringLiteral("--notify"));  // headless: none
    AppStartup startup(std::move(options));
    int status = code(ExitStatus::failure);
    if (const std::optional<QString> failure =
            runEventLoop(ping(startup.app(), watcher, targets, tcp, choices, json,
                              metricsAddress ? &metrics : nullptr, status))) {
        return commandFailed("ping", *failure);
    }
    return status;
}

}  // namespace

const CliCommand& pingCommand() {
    static const CliCommand command{
        "ping",
        "ping (HOST | HOST:PORT | [IPV6]:PORT)... [--tcp] [--count N] [--outage N] [--json] "
        "[--notify] [--metrics [ADDRESS:]PORT]",
        "watch hosts for drops, once a second (ICMP echo, or TCP connect)",
        "Sends an ICMP echo request to HOST once a second, as ping does, and times the reply by\n"
        "the kernel's receive time. With a port (HOST:PORT, [IPV6]:PORT) or --tcp it opens a TCP\n"
        "connection to that port instead (443 unless given) and times the handshake; before\n"
        "this program spoke ICMP, \"ping HOST\" meant a TCP connect to port 443, which is now\n"
        "\"ping --tcp HOST\". ICMP needs an unprivileged ICMP socket (the process's group in\n"
        "net.ipv4.ping_group_range) or CAP_NET_RAW; without either, the reason is printed and\n"
        "TCP connect to port 443 is used. A host name is looked up first and the lookup is not\n"
        "part of the time. An attempt starts every second whatever the earlier ones are doing,\n"
        "each with its own 2 s time-out, so a silent host is probed once a second too and the\n"
        "loss reads as ping's. A TCP refusal counts as an answer (the host replied); an attempt\n"
        "with no answer within 2 s, or one the network answered \"unreachable\", counts as lost;\n"
        "one that could not be sent (unknown name, no route, blocked by this machine) is counted\n"
        "apart. Prints one line per attempt in the order they were sent, such as \"seq=3 echo\n"
        "reply 0.21 ms\" or \"seq=4 no answer\", a line when an outage begins (3 attempts in a\n"
        "row without an answer) and when it ends (with how long it lasted), and at the end\n"
        "(after N attempts, Ctrl-C, SIGTERM or SIGHUP) the figures of the last 60 attempts with\n"
        "a loss sentence and the outages. Several hosts are watched at once, as fping does: each\n"
        "line then starts with its host (\"10.0.0.1: seq=3 ...\"), each host gets its own\n"
        "summary, and the metrics carry one series per host.\n"
        "\n"
        "  --tcp       TCP connect instead of ICMP echo (to port 443 unless HOST:PORT names one)\n"
        "  --count N   stop after N attempts (1 to 2147483647)\n"
        "  --outage N  an outage is N attempts in a row without an answer (3 unless given)\n"
        "  --json      one JSON object per line: \"attempt\" for each, \"outage_began\" and\n"
        "              \"outage_ended\" (with \"duration_ms\"), \"summary\" at the end (each with\n"
        "              \"host\", and \"method\": \"icmp\" or \"tcp\")\n"
        "  --notify    also show each outage's beginning and end as a desktop notification\n"
        "  --metrics [ADDRESS:]PORT\n"
        "              serve the counts and round-trip times for Prometheus at\n"
        "              http://ADDRESS:PORT/metrics (127.0.0.1 unless an address is given)\n"
        "\n"
        "Exit status: 0 when every host answered at least one attempt (or a signal came before\n"
        "the first ended), 1 when one answered none, 2 usage.\n",
        {{"--count", true},
         {"--outage", true},
         {"--json", false},
         {"--notify", false},
         {"--tcp", false},
         {"--metrics", true}},
        1,
        16,
        &runPing};
    return command;
}

}  // namespace tarvik
