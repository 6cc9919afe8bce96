#include "app/app_startup.h"
#include "cli/cli_command.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/json_record.h"
#include "cli/measured_figures.h"
#include "cli/service_options.h"
#include "cli/signal_watcher.h"
#include "cli/terminal_prompt.h"
#include "cli/terminal_text.h"
#include "core/format.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "history/history_writer.h"
#include "internet/cloudflare_trace.h"
#include "internet/internet_consent.h"
#include "internet/internet_controller.h"
#include "internet/internet_copy.h"
#include "internet/internet_disclosure.h"
#include "internet/internet_failure_wording.h"

#include <QCoreApplication>

#include <cstdio>

namespace tarvik {

namespace {

enum class Outcome { done, failed, interrupted, declined, noAgreement };

struct RunState {
    Outcome outcome = Outcome::interrupted;
    int signal = 0;                            // the signal that interrupted the run
    std::optional<InternetTestProgress> last;  // the newest event the run reported
    std::optional<CloudflareTrace> trace;
    std::optional<BottleneckAssessment> bottleneck;
    std::optional<bool> recorded;  // whether the result went into the history
    QString notRecorded;           // and why not, when it did not
};

void printNotice() {
    const InternetDisclosure notice = internetDisclosure();
    printLine(notice.title, stderr);
    for (const QString& paragraph : notice.paragraphs) {
        printLine(QString(), stderr);
        printLine(paragraph, stderr);
    }
    printLine(QString(), stderr);
}

// Whether the agreement is on record, after asking on the terminal when it is not. With
// `agree` it is recorded without asking, as the window's consent dialog records it.
QCoro::Task<Outcome> ensureAgreement(SettingsService& settings, bool agree,
                                     const SignalFlag& interrupted) {
    if (InternetTestConsent::granted(settings)) {
        co_return Outcome::done;
    }
    if (agree) {
        settings.acceptInternetTestDisclosure();
        co_return Outcome::done;
    }
    if (!stdinIsTerminal()) {
        printLine(QStringLiteral("tarvik-cli: the internet test needs your agreement first and "
                                 "there is no terminal to ask on, so nothing was sent. Run "
                                 "\"tarvik-cli internet\" on a terminal to read the notice and "
                                 "agree, or add --agree to agree to it."),
                  stderr);
        co_return Outcome::noAgreement;
    }
    printNotice();
    std::fputs("Run the test? [y/N] ", stderr);
    std::fflush(stderr);
    const std::optional<QString> answer = co_await readStdinLine(interrupted);
    if (interrupted.isRaised()) {
        std::fputs("\n", stderr);
        co_return Outcome::interrupted;
    }
    const QString word = answer.value_or(QString()).trimmed().toLower();
    if (word != QLatin1String("y") && word != QLatin1String("yes")) {
        printLine(QStringLiteral("No test was run, and no data was sent."), stderr);
        co_return Outcome::declined;
    }
    settings.acceptInternetTestDisclosure();
    co_return Outcome::done;
}

// The controller's state as one event, for the figures and the JSON.
InternetTestProgress snapshotOf(const InternetController& controller) {
    InternetTestProgress event;
    event.phase = controller.phase().value_or(InternetPhase::ping);
    event.downloadMbps = controller.downloadMbps();
    event.uploadMbps = controller.uploadMbps();
    event.pingMs = controller.pingMs();
    event.jitterMs = controller.jitterMs();
    event.progress = controller.progress();
    event.error = controller.error();
    event.failedPhase = controller.failedPhase();
    event.result = controller.result();
    if (controller.uiPhase() == InternetUiPhase::error) {
        event.phase = InternetPhase::error;
    }
    return event;
}

// A result is settled once compared and once its history write has had its first try (which
// the writer does on its own thread).
bool settledIn(const InternetController& controller) {
    return (controller.uiPhase() == InternetUiPhase::result && !controller.comparing() &&
            controller.recorded().has_value()) ||
           controller.uiPhase() == InternetUiPhase::error;
}

QCoro::Task<> runInternetTest(bool json, bool agree, TarvikApp& app, SignalWatcher& watcher,
                              RunState& state) {
    SignalFlag interrupted;
    InternetController& controller = app.get<InternetController>();
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &interrupted,
                     [&state, &interrupted, &controller](int signal) {
                         state.signal = signal;
                         // A finished result keeps its row: it is recorded without the
                         // trace the run still waited for.
                         controller.recordWithoutTrace();
                         interrupted.raise();
                         controller.cancel();
                     });
    state.outcome = co_await ensureAgreement(app.settings(), agree, interrupted);
    if (state.outcome != Outcome::done) {
        quitSoon();
        co_return;
    }

    SignalFlag settled;
    std::optional<InternetPhase> shown;
    QObject::connect(&controller, &InternetController::changed, &settled, [&, json] {
        if (controller.uiPhase() == InternetUiPhase::idle) {
            return;  // cancelled: keep what was measured before
        }
        state.last = snapshotOf(controller);
        const InternetPhase phase = state.last->phase;
        if (!json && phase <= InternetPhase::upload && shown != phase) {
            shown = phase;
            printLine(QStringLiteral("Measuring %1\u2026").arg(internetPhaseName(phase)));
        }
        if (settledIn(controller)) {
            settled.raise();
        }
    });
    QObject::connect(&interrupted, &SignalFlag::raised, &settled, [&controller, &settled] {
        if (controller.uiPhase() != InternetUiPhase::result || settledIn(controller)) {
            settled.raise();  // otherwise the row's first try is on its way
        }
    });
    auto run = controller.run();
    co_await settled.wait();

    if (controller.uiPhase() == InternetUiPhase::result) {
        state.outcome = Outcome::done;
        state.trace = controller.trace();
        state.bottleneck = controller.bottleneck();
        state.recorded = controller.recorded();
    } else if (controller.uiPhase() == InternetUiPhase::error) {
        state.outcome = Outcome::failed;
    } else {
        state.outcome = Outcome::interrupted;
    }
    quitSoon();
}

// The phase the run was in when it ended, and so which figures it finished.
InternetPhase reachedPhase(const RunState& state) {
    if (!state.last) {
        return InternetPhase::ping;
    }
    if (state.last->phase == InternetPhase::error) {
        return state.last->failedPhase.value_or(InternetPhase::ping);
    }
    return state.last->phase;
}

const InternetTestResult* resultOf(const RunState& state) {
    return state.outcome == Outcome::done && state.last && state.last->result ? &*state.last->result
                                                                              : nullptr;
}

QString verdictName(BottleneckCase verdict) {
    switch (verdict) {
        case BottleneckCase::internetLimited:
            return QStringLiteral("internet_limited");
        case BottleneckCase::lanLimited:
            return QStringLiteral("lan_limited");
        case BottleneckCase::balanced:
            return QStringLiteral("balanced");
        case BottleneckCase::unknown:
            break;
    }
    return QStringLiteral("unknown");
}

nlohmann::ordered_json jsonText(const std::optional<QString>& text) {
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
}

void printJsonReport(const RunState& state, const MeasuredFigures& figures) {
    nlohmann::ordered_json out = jsonRecord();
    out["phase"] = state.outcome == Outcome::done     ? "done"
                   : state.outcome == Outcome::failed ? "error"
                                                      : "cancelled";
    out["ping_ms"] = jsonFigure(figures.pingMs);
    out["jitter_ms"] = jsonFigure(figures.jitterMs);
    out["dl_mbps"] = jsonFigure(figures.downloadMbps);
    out["ul_mbps"] = jsonFigure(figures.uploadMbps);
    if (state.outcome == Outcome::failed) {
        if (state.last->failedPhase) {
            out["failed_phase"] = internetPhaseName(*state.last->failedPhase).toStdString();
        }
        const QString error = state.last->error.value_or(QString());
        out["error"] = error.toStdString();
        out["message"] = internetFailureMessage(error).toStdString();
    }
    const InternetTestResult* result = resultOf(state);
    const LatencyUnderLoadSummary latency = result ? result->latency : LatencyUnderLoadSummary{};
    out["grade"] = latency.grade ? nlohmann::ordered_json(gradeLetter(*latency.grade).toStdString())
                                 : nlohmann::ordered_json();
    out["bloat_ms"] = jsonFigure(latency.bloat);
    out["latency_ms"] = {{"idle", jsonFigure(latency.idle)},
                         {"download", jsonFigure(latency.download)},
                         {"upload", jsonFigure(latency.upload)}};
    out["rpm"] = jsonFigure(result ? result->rpm : std::nullopt);
    out["upload_accounting"] = jsonFigure(result ? result->uploadAccounting : std::nullopt);
    out["ip"] = jsonText(state.trace ? state.trace->ip : std::nullopt);
    out["colo"] = jsonText(state.trace ? state.trace->colo : std::nullopt);
    out["verdict"] = jsonText(
        state.bottleneck ? std::optional(verdictName(state.bottleneck->verdict)) : std::nullopt);
    out["recorded"] = state.recorded.value_or(false);
    printJson(out);
}

void printLatency(const InternetTestResult& result, const RunState& state) {
    const std::optional<CloudflareTrace>& trace = state.trace;
    const LatencyUnderLoadSummary& latency = result.latency;
    printLine(
        QStringLiteral("Latency   idle %1, download %2, upload %3")
            .arg(formatMs(latency.idle), formatMs(latency.download), formatMs(latency.upload)));
    if (latency.bloat && latency.grade) {
        const QString sign = *latency.bloat >= 0 ? QStringLiteral("+") : QString();
        printLine(QStringLiteral("Bloat     %1%2, grade %3")
                      .arg(sign, formatMs(latency.bloat), gradeLetter(*latency.grade)));
    }
    if (trace && trace->ip) {
        const QString colo = trace->colo ? QStringLiteral(" (%1)").arg(*trace->colo) : QString();
        printLine(QStringLiteral("Public IP ") + terminalSafe(*trace->ip + colo));
    } else {
        printLine(QStringLiteral("Public IP unknown"));
    }
    printLine(QString());
    if (state.bottleneck) {
        printLine(state.bottleneck->sentence());
    }
    printLine(bufferbloatHeadline(latency));
    if (state.recorded == false) {
        printLine(state.notRecorded, stderr);
    }
}

// A row still waiting for a busy history file has its last try before the command ends; one that
// could not be written is said with the file and why.
void noteWhetherRecorded(HistoryWriter& writer, RunState& state) {
    const HistoryWriter::Losses losses = writer.close();
    if (!state.recorded) {
        return;  // the run ended before its row was asked for
    }
    state.recorded = losses.count == 0;
    if (losses.count > 0) {
        state.notRecorded =
            QStringLiteral("tarvik-cli: the result is not saved to the history (%1): %2")
                .arg(terminalSafe(writer.path()), terminalSafe(losses.reason));
    }
}

int runInternet(const CommandLine& line) {
    TarvikApp::Options options = internetServiceOptions(line);
    const bool json = line.has(QStringLiteral("--json"));
    const bool agree = line.has(QStringLiteral("--agree"));

    SignalWatcher watcher;  // before any thread starts, so that no thread takes the signals
    AppStartup startup(std::move(options));
    RunState state;
    if (const std::optional<QString> failure =
            runEventLoop(runInternetTest(json, agree, startup.app(), watcher, state))) {
        return commandFailed("internet", *failure);
    }

    if (state.outcome == Outcome::done) {
        noteWhetherRecorded(startup.app().historyWriter(), state);
    }
    switch (state.outcome) {
        case Outcome::noAgreement:
            return code(ExitStatus::usage);
        case Outcome::declined:
            return code(ExitStatus::failure);
        default:
            break;
    }
    const InternetTestResult* result = resultOf(state);
    const MeasuredFigures figures =
        result
            ? MeasuredFigures::of(*state.last, InternetPhase::done)
            : MeasuredFigures::of(state.last.value_or(InternetTestProgress{}), reachedPhase(state));
    if (json) {
        printJsonReport(state, figures);
    } else if (state.outcome != Outcome::failed) {
        printFigures(figures);
        if (result) {
            printLatency(*result, state);
        }
    }
    if (state.outcome == Outcome::failed) {
        if (!json) {
            printLine(
                QStringLiteral("Test failed during %1: %2")
                    .arg(internetPhaseName(state.last->failedPhase.value_or(InternetPhase::ping)),
                         terminalSafe(
                             internetFailureMessage(state.last->error.value_or(QString())))),
                stderr);
        }
        return code(ExitStatus::failure);
    }
    if (state.signal == 0 && state.outcome == Outcome::done) {
        return code(ExitStatus::ok);
    }
    if (!json && state.outcome != Outcome::done) {
        printLine(QStringLiteral("Test cancelled"), stderr);
    }
    return interruptedBy(state.signal);
}

}  // namespace

const CliCommand& internetCommand() {
    static const CliCommand command{
        "internet",
        "internet [--json] [--agree] [--service ORIGIN] [--cacert FILE]",
        "measure the internet connection: speed, latency under load and its grade",
        "Measures idle latency, then download and upload with four streams each against the\n"
        "public speed-test service, while probing latency underneath to grade bufferbloat.\n"
        "The test leaves your network, so it runs only once you have agreed to its notice: on\n"
        "a terminal it is shown and you are asked once. The result is recorded in the history\n"
        "and compared with the best LAN test on this network of the last 24 hours. Ctrl-C\n"
        "cancels: the figures measured so far are printed and the status is 130 (SIGTERM: 143, "
        "SIGHUP: 129).\n"
        "\n"
        "  --json            one JSON object; figures not measured are null\n"
        "  --agree           record your agreement to the notice without asking\n"
        "  --service ORIGIN  measure against https://HOST[:PORT] instead of the public service\n"
        "  --cacert FILE     trust the certificates in FILE for it (PEM)\n"
        "\n"
        "Exit status: 0 done, 1 failed or not agreed, 2 usage (or no agreement and no\n"
        "terminal to ask on), 130 cancelled by Ctrl-C, 143 by SIGTERM, 129 by SIGHUP.\n",
        {{"--json", false}, {"--agree", false}, {"--service", true}, {"--cacert", true}},
        0,
        0,
        &runInternet};
    return command;
}

}  // namespace tarvik
