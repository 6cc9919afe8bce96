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
#include "ping/ping_monitor.h"
#include "ping/ping_monitor_controller.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace tarvik {

namespace {

constexpr int kDefaultTcpPort = 443;

// --count N: a whole number of attempts, at least 1.
std::optional<int> parseCount(const CommandLine& line) {
    if (!line.has(QStringLiteral("--count"))) {
        return std::nullopt;
    }
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    const QString value = line.value(QStringLiteral("--count")).trimmed();
    const int count = digits.match(value).hasMatch() ? value.toInt() : 0;
    if (count < 1) {
        throw UsageError(QStringLiteral("--count takes a whole number of attempts, at least 1"));
    }
    return count;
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

void printAttempt(const PingSample& sample, PingMethod method, bool json) {
    if (json) {
        nlohmann::ordered_json out = jsonRecord();
        out["event"] = "attempt";
        out["seq"] = sample.seq;
        out["method"] = pingMethodName(method).toStdString();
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
    printLine(line);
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
        out["timeouts"] = snapshot.timeouts;
        out["errors"] = snapshot.errors;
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
                  .arg(window.timeouts)
                  .arg(window.errors)
                  .arg(formatLossPercent(window.lossPercent)));
    printLine(QStringLiteral("min/avg/max/jitter = %1/%2/%3/%4 ms")
                  .arg(figure(window.minMs), figure(window.meanMs), figure(window.maxMs),
                       figure(window.jitterMs)));
    printLine(finishedLossHeadline(window));
}

QCoro::Task<> ping(TarvikApp& app, SignalWatcher& watcher, HostPort target, bool tcp,
                   std::optional<int> count, bool json, MetricsEndpoint* metrics, int& status) {
    PingMonitorController& controller = app.get<PingMonitorController>();
    const PingMethod method = chooseMethod(controller, target, tcp);
    int printed = 0;
    PingMetrics figures(target.host, target.port);
    if (metrics != nullptr) {
        metrics->publish(figures.text());
    }
    QObject::connect(
        &controller, &PingMonitorController::snapshotReceived, &controller,
        [&controller, &printed, &figures, metrics, count, json](const PingSnapshot& snapshot) {
            const std::optional<PingSample> latest = snapshot.latest();
            if (!latest || latest->seq <= printed || !controller.isRunning()) {
                return;
            }
            printed = latest->seq;
            printAttempt(*latest, snapshot.method, json);
            if (metrics != nullptr) {
                figures.add(*latest, snapshot);
                metrics->publish(figures.text());
            }
            if (count && snapshot.attempts >= *count) {
                controller.stop();
            }
        });
    SignalFlag ended;
    QObject::connect(&controller, &PingMonitorController::sessionEnded, &ended, &SignalFlag::raise);
    bool stopped = false;  // by Ctrl-C or SIGTERM
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &controller,
                     [&controller, &stopped] {
                         stopped = true;
                         controller.stop();
                     });
    if (!json) {
        printLine(
            method == PingMethod::icmpEcho
                ? QStringLiteral("ICMP echo to %1, once a second").arg(terminalSafe(target.host))
                : QStringLiteral("TCP connect to %1 port %2, once a second")
                      .arg(terminalSafe(target.host))
                      .arg(target.port));
    }
    controller.start(target.host, target.port, method);
    co_await ended.wait();
    if (const std::optional<QString>& failure = controller.failure()) {
        printLine(QStringLiteral("tarvik-cli: ping stopped: ") + terminalSafe(*failure), stderr);
    }
    // Stopped before its first attempt ended, the session still says so in its summary.
    const PingSnapshot last = controller.snapshot().value_or(
        PingSnapshot{.host = target.host, .port = target.port, .method = method});
    printSummary(last, json);
    // Stopped by the user before anything could be judged is no failure; otherwise, as ping(8),
    // a session in which nothing answered fails.
    const bool judged = last.attempts > 0 || !stopped;
    status = last.answered > 0 || !judged ? code(ExitStatus::ok) : code(ExitStatus::failure);
    quitSoon();
}

int runPing(const CommandLine& line) {
    const HostPort target = parseHostPort(line.operands().first(), kDefaultTcpPort);
    const std::optional<int> count = parseCount(line);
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
    AppStartup startup;
    int status = code(ExitStatus::failure);
    if (const std::optional<QString> failure =
            runEventLoop(ping(startup.app(), watcher, target, tcp, count, json,
                              metricsAddress ? &metrics : nullptr, status))) {
        return commandFailed("ping", *failure);
    }
    return status;
}

}  // namespace

const CliCommand& pingCommand() {
    static const CliCommand command{
        "ping",
        "ping (HOST | HOST:PORT | [IPV6]:PORT) [--tcp] [--count N] [--json] [--metrics "
        "[ADDRESS:]PORT]",
        "watch one host for drops, once a second (ICMP echo, or TCP connect)",
        "Sends an ICMP echo request to HOST once a second, as ping does, and times the reply by\n"
        "the kernel's receive time. With a port (HOST:PORT, [IPV6]:PORT) or --tcp it opens a TCP\n"
        "connection to that port instead (443 unless given) and times the handshake; before\n"
        "this program spoke ICMP, \"ping HOST\" meant a TCP connect to port 443, which is now\n"
        "\"ping --tcp HOST\". ICMP needs an unprivileged ICMP socket (the process's group in\n"
        "net.ipv4.ping_group_range) or CAP_NET_RAW; without either, the reason is printed and\n"
        "TCP connect to port 443 is used. A host name is looked up first and the lookup is not\n"
        "part of the time. A TCP refusal counts as an answer (the host replied); only an attempt\n"
        "with no answer within 2 s counts as lost, and one that could not be sent (unknown name,\n"
        "no route, an unreachable answer, blocked by this machine) is counted apart. Prints one\n"
        "line per attempt, such as \"seq=3 echo reply 0.21 ms\" or \"seq=4 no answer\", and at\n"
        "the end (after N attempts, Ctrl-C or SIGTERM) the figures of the last 60 attempts with\n"
        "a loss sentence.\n"
        "\n"
        "  --tcp      TCP connect instead of ICMP echo (to port 443 unless HOST:PORT names one)\n"
        "  --count N  stop after N attempts\n"
        "  --json     one JSON object per line: \"attempt\" for each, \"summary\" at the end\n"
        "             (with \"method\": \"icmp\" or \"tcp\")\n"
        "  --metrics [ADDRESS:]PORT\n"
        "             serve the counts and round-trip times for Prometheus at\n"
        "             http://ADDRESS:PORT/metrics (127.0.0.1 unless an address is given)\n"
        "\n"
        "Exit status: 0 when at least one attempt was answered (or Ctrl-C came before the first\n"
        "ended), 1 when none was, 2 usage.\n",
        {{"--count", true}, {"--json", false}, {"--tcp", false}, {"--metrics", true}},
        1,
        1,
        &runPing};
    return command;
}

}  // namespace tarvik
