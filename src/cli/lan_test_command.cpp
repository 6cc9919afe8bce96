#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/json_record.h"
#include "cli/measured_figures.h"
#include "cli/server_argument.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_text.h"
#include "client/client_controller.h"
#include "client/tarvik_discovery.h"
#include "core/format.h"
#include "core/signal_flag.h"
#include "history/history_writer.h"

#include <QCoreApplication>
#include <QCoroTimer>

#include <cmath>

namespace tarvik {

namespace {

constexpr auto kDiscoveryWait = std::chrono::seconds(5);

enum class LanOutcome { done, failed, interrupted, notFound };

struct LanRunState {
    LanOutcome outcome = LanOutcome::notFound;
    int signal = 0;                    // the signal that interrupted the run
    std::optional<TestProgress> last;  // the newest event the run reported
    std::optional<QString> error;      // what the person reads
    std::optional<QString> detail;     // the failure's own text
};

// The server announced on the LAN under `name`; none when it does not show up in time.
QCoro::Task<std::optional<DiscoveredServer>> findByName(QString name, TarvikDiscovery& discovery,
                                                        const SignalFlag& interrupted) {
    try {
        co_await discovery.start();
    } catch (const std::exception& error) {
        printLine(QStringLiteral("tarvik-cli: ") + terminalSafe(QString::fromUtf8(error.what())),
                  stderr);
        co_return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + kDiscoveryWait;
    while (std::chrono::steady_clock::now() < deadline && !interrupted.isRaised()) {
        for (const DiscoveredServer& server : discovery.servers()) {
            if (server.name == name) {
                co_return server;
            }
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    if (!interrupted.isRaised()) {
        printLine(QStringLiteral(
                      "tarvik-cli: no server named \"%1\" was announced on the LAN within %2 s "
                      "(for a server by address, give HOST:PORT or http://HOST:PORT)")
                      .arg(terminalSafe(name))
                      .arg(std::chrono::seconds(kDiscoveryWait).count()),
                  stderr);
    }
    co_return std::nullopt;
}

QCoro::Task<> runTest(QString target, std::optional<DiscoveredServer> direct, bool json,
                      ClientController& controller, SignalWatcher& watcher, LanRunState& state) {
    SignalFlag interrupted;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &interrupted,
                     [&state, &interrupted, &controller](int signal) {
                         state.signal = signal;
                         interrupted.raise();
                         controller.cancelTest();
                     });
    std::optional<DiscoveredServer> server = direct;
    if (!server) {
        server = co_await findByName(target, controller.discovery(), interrupted);
    }
    if (!server || interrupted.isRaised()) {
        state.outcome = interrupted.isRaised() ? LanOutcome::interrupted : LanOutcome::notFound;
        quitSoon();
        co_return;
    }
    std::optional<TestPhase> shown;
    QObject::connect(
        &controller, &ClientController::changed, &interrupted, [&controller, &shown, &state, json] {
            const auto& event = controller.lastEvent();
            if (!event) {
                return;
            }
            state.last = event;
            if (!json && event->phase <= TestPhase::upload && shown != event->phase) {
                shown = event->phase;
                printLine(QStringLiteral("Measuring %1\u2026").arg(testPhaseName(event->phase)));
            }
        });
    controller.select(*server);
    co_await controller.runTest();
    switch (controller.phase()) {
        case ClientPhase::result:
            state.outcome = LanOutcome::done;
            break;
        case ClientPhase::error:
            state.outcome = LanOutcome::failed;
            state.error = controller.errorMessage();
            state.detail = controller.errorDetail();
            break;
        default:
            state.outcome = LanOutcome::interrupted;
            break;
    }
    quitSoon();
}

// The phase the run was in when it ended, and so which figures it finished.
TestPhase reachedLanPhase(const LanRunState& state) {
    if (!state.last) {
        return TestPhase::ping;
    }
    if (state.last->phase == TestPhase::error) {
        return state.last->failedPhase.value_or(TestPhase::ping);
    }
    return state.last->phase;
}

// Latency under load and responsiveness of a finished run: null when not measured.
void addLanLatencyJson(nlohmann::ordered_json& out, const std::optional<TestProgress>& done) {
    const LatencyUnderLoadSummary latency =
        done ? done->latency.value_or(LatencyUnderLoadSummary{}) : LatencyUnderLoadSummary{};
    out["latency_ms"] = {{"idle", jsonFigure(latency.idle)},
                         {"download", jsonFigure(latency.download)},
                         {"upload", jsonFigure(latency.upload)}};
    out["bloat_ms"] = jsonFigure(latency.bloat);
    out["grade"] = latency.grade ? nlohmann::ordered_json(gradeLetter(*latency.grade).toStdString())
                                 : nlohmann::ordered_json();
    out["rpm"] = jsonFigure(done ? done->rpm : std::nullopt);
}

// "Latency   idle 0.4 ms, download 2.1 ms, upload 1.8 ms" and the grade with the added latency
// and responsiveness, when the run measured them.
void printLanLatency(const TestProgress& done) {
    if (!done.latency) {
        return;
    }
    const LatencyUnderLoadSummary& latency = *done.latency;
    printLine(
        QStringLiteral("Latency   idle %1, download %2, upload %3")
            .arg(formatMs(latency.idle), formatMs(latency.download), formatMs(latency.upload)));
    if (latency.bloat && latency.grade) {
        const QString sign = *latency.bloat >= 0 ? QStringLiteral("+") : QString();
        const QString rpm =
            done.rpm ? QStringLiteral(", %1 RPM").arg(std::llround(*done.rpm)) : QString();
        printLine(QStringLiteral("Bloat     %1%2, grade %3%4")
                      .arg(sign, formatMs(latency.bloat), gradeLetter(*latency.grade), rpm));
    }
}

void printLanJsonReport(const LanRunState& state, const MeasuredFigures& figures,
                        const std::optional<TestProgress>& done,
                        const std::optional<QString>& notRecorded) {
    nlohmann::ordered_json out = jsonRecord();
    switch (state.outcome) {
        case LanOutcome::done:
            out["phase"] = "done";
            break;
        case LanOutcome::failed:
            out["phase"] = "error";
            break;
        case LanOutcome::interrupted:
        case LanOutcome::notFound:
            out["phase"] = "cancelled";
            break;
    }
    out["ping_ms"] = jsonFigure(figures.pingMs);
    out["jitter_ms"] = jsonFigure(figures.jitterMs);
    out["dl_mbps"] = jsonFigure(figures.downloadMbps);
    out["ul_mbps"] = jsonFigure(figures.uploadMbps);
    // Beside the line-rate estimates above: the TCP payload rates they were made from.
    const bool finished =
        state.outcome == LanOutcome::done && state.last && state.last->phase == TestPhase::done;
    out["dl_goodput_mbps"] =
        jsonFigure(finished ? std::optional(state.last->downloadGoodputMbps) : std::nullopt);
    out["ul_goodput_mbps"] =
        jsonFigure(finished ? std::optional(state.last->uploadGoodputMbps) : std::nullopt);
    if (state.outcome == LanOutcome::failed) {
        if (state.last && state.last->failedPhase) {
            out["failed_phase"] = testPhaseName(*state.last->failedPhase).toStdString();
        }
        out["error"] = state.detail.value_or(QString()).toStdString();
        out["message"] = state.error.value_or(QString()).toStdString();
    }
    addLanLatencyJson(out, done);
    if (notRecorded) {
        out["not_recorded"] = notRecorded->toStdString();
    }
    printJson(out);
}

int runLanTest(const CommandLine& line) {
    const ServerArgument server = parseServerArgument(line.operands().first());
    const bool json = line.has(QStringLiteral("--json"));

    SignalWatcher watcher;  // before any thread starts, so that no thread takes the signals
    AppStartup startup;
    ClientController& controller = startup.app().get<ClientController>();
    LanRunState state;
    if (const std::optional<QString> failure =
            runEventLoop(runTest(server.name, server.address, json, controller, watcher, state))) {
        return commandFailed("test", *failure);
    }

    if (state.outcome == LanOutcome::notFound) {
        return code(ExitStatus::failure);
    }
    // The result's row is written before the command ends; a row the history refused is said.
    const HistoryWriter::Losses losses = startup.app().historyWriter().close();
    if (losses.count > 0) {
        printLine(QStringLiteral("tarvik-cli: the result is not saved to the history (%1): %2")
                      .arg(terminalSafe(startup.app().historyWriter().path()),
                           terminalSafe(losses.reason)),
                  stderr);
    }
    const MeasuredFigures figures =
        state.outcome == LanOutcome::done && controller.result()
            ? MeasuredFigures::of(*controller.result(), TestPhase::done)
            : MeasuredFigures::of(state.last.value_or(TestProgress{}), reachedLanPhase(state));
    const std::optional<TestProgress> done =
        state.outcome == LanOutcome::done ? controller.result() : std::nullopt;
    if (json) {
        printLanJsonReport(state, figures, done, controller.resultNotRecorded());
    } else if (state.outcome != LanOutcome::failed) {
        printFigures(figures);
        if (done) {
            printLanLatency(*done);
        }
        if (const std::optional<QString>& notRecorded = controller.resultNotRecorded()) {
            printLine(terminalSafe(*notRecorded), stderr);
        }
    }
    switch (state.outcome) {
        case LanOutcome::done:
            return code(ExitStatus::ok);
        case LanOutcome::failed:
            if (!json) {
                const QString where = state.last && state.last->failedPhase
                                          ? testPhaseName(*state.last->failedPhase)
                                          : QStringLiteral("connect");
                printLine(QStringLiteral("Test failed during %1: %2")
                              .arg(where, terminalSafe(state.error.value_or(QString()))),
                          stderr);
            }
            return code(ExitStatus::failure);
        case LanOutcome::interrupted:
        case LanOutcome::notFound:
            break;
    }
    if (!json) {
        printLine(QStringLiteral("Test cancelled"), stderr);
    }
    return interruptedBy(state.signal);
}

}  // namespace

const CliCommand& lanTestCommand() {
    static const CliCommand command{
        "test",
        "test SERVER [--json]",
        "measure ping, jitter, download and upload against SERVER",
        "SERVER is an address (http://HOST[:PORT], an IP address, HOST:PORT or [IPV6]:PORT; port\n"
        "52520 unless given) or the name of a server announced on the LAN. Measures ping\n"
        "and jitter, then download and upload with four streams each; the result is recorded in\n"
        "the history and posted back to the server. Ctrl-C cancels: the figures measured so far\n"
        "are printed and the status is 130 (SIGTERM: 143, SIGHUP: 129).\n"
        "\n"
        "What the figures are: ping is the shortest of ten HTTP round trips and jitter how\n"
        "much they vary. Download and upload (dl_mbps, ul_mbps) estimate the link's rate:\n"
        "the TCP payload rate over the 12 s window plus 4% for TCP/IP and Ethernet headers.\n"
        "The goodput (dl_goodput_mbps, ul_goodput_mbps) is the payload rate itself, what a\n"
        "file copy sees; the result screen shows it under Details.\n"
        "\n"
        "  --json  one JSON object; figures not measured are null; on failure \"error\" is\n"
        "          the failure's own text and \"message\" what it means. latency_ms\n"
        "          holds the median round trip idle and under each load, bloat_ms what\n"
        "          the worse load added, grade its letter (A to F) and rpm the round\n"
        "          trips per minute under load\n"
        "\n"
        "Exit status: 0 done, 1 failed (or no server of that name), 2 usage, 130 cancelled\n"
        "by Ctrl-C, 143 by SIGTERM, 129 by SIGHUP.\n",
        {{"--json", false}},
        1,
        1,
        &runLanTest};
    return command;
}

}  // namespace tarvik
