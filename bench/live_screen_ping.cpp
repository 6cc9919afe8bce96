// Figures of full tests started from the real screens, with the live test screen drawing its
// gauge (every animation frame painted on the offscreen platform), against the same controller
// with no window at all. The measuring runs on the engine thread, so the drawing should not show
// in the figures.
//
//   tarvik-bench-live-screen [ROUNDS]
//       LAN tests against the app's own server: ping, jitter, throughput.
//   tarvik-bench-live-screen --internet [ROUNDS] [--standin PATH]
//       Internet tests against tarvik-speed-standin, which it starts as a separate process on
//       127.0.0.1 (so the service never waits for this process's drawing) and stops at the end:
//       ping, jitter, the idle and loaded latency medians, bloat, throughput. Meant to run in a
//       network namespace with a bounded loopback; see bench/live_screen_internet.sh.

#include "internet/internet_controller.h"
#include "shell/app_shell.h"
#include "support/app_harness.h"
#include "widgets/navigation_stack.h"
#include "widgets/radial_gauge.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#ifndef TARVIK_SPEED_STANDIN
#define TARVIK_SPEED_STANDIN "tarvik-speed-standin"
#endif

using namespace tarvik;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// A short pause on the UI thread's event loop: lets closed connections and queues drain.
void pause(std::chrono::milliseconds time) {
    testing::waitUntil([] { return false; }, time);
}

// ---- LAN ----

struct Figures {
    double pingMs = 0;
    double jitterMs = 0;
    double downloadMbps = 0;
    double uploadMbps = 0;
    int frames = 0;
};

bool finished(ClientController& client) {
    return client.phase() == ClientPhase::result || client.phase() == ClientPhase::error;
}

Figures record(ClientController& client) {
    if (client.phase() != ClientPhase::result || !client.result()) {
        std::fprintf(stderr, "run failed: %s\n",
                     qPrintable(client.errorMessage().value_or(QStringLiteral("?"))));
        std::exit(1);
    }
    const TestProgress& r = *client.result();
    return {r.pingMs, r.jitterMs, r.downloadMbps, r.uploadMbps, 0};
}

Figures withoutWindow(testing::AppHarness& h, const DiscoveredServer& server) {
    ClientController& client = h.client();
    client.select(server);
    client.runTest();
    testing::waitUntil([&] { return finished(client); }, std::chrono::milliseconds(120000));
    Figures figures = record(client);
    client.backToBrowsing();
    return figures;
}

Figures onScreen(testing::AppHarness& h, const DiscoveredServer& server) {
    auto shell = h.makeShell();
    shell->findChild<QAbstractButton*>(QStringLiteral("homeStartTest"))->click();
    h.client().select(server);
    pause(std::chrono::milliseconds(100));
    shell->navigation()
        .top()
        ->findChild<QAbstractButton*>(QStringLiteral("discoveryStartTest"))
        ->click();
    PaintCounter counter;
    shell->navigation().top()->findChild<RadialGauge*>()->installEventFilter(&counter);
    testing::waitUntil([&] { return finished(h.client()); }, std::chrono::milliseconds(120000));
    Figures figures = record(h.client());
    figures.frames = counter.paints;
    h.client().backToBrowsing();
    return figures;
}

void print(const char* label, const Figures& f) {
    std::printf(
        "%-22s ping %7.3f ms  jitter %7.3f ms  down %9.1f  up %9.1f Mbps  gauge frames %d\n", label,
        f.pingMs, f.jitterMs, f.downloadMbps, f.uploadMbps, f.frames);
}

int lan(int rounds) {
    testing::AppHarness h;
    h.server().start();
    testing::waitUntil([&] { return h.server().state() == ServerState::running; });
    const DiscoveredServer server{QStringLiteral("bench"), QStringLiteral("linux"),
                                  QStringLiteral("127.0.0.1"), *h.server().port()};
    Figures hiddenSum;
    Figures shownSum;
    for (int round = 1; round <= rounds; ++round) {
        const Figures hidden = withoutWindow(h, server);
        const Figures shown = onScreen(h, server);
        std::printf("round %d\n", round);
        print("  no window", hidden);
        print("  live screen drawing", shown);
        hiddenSum.pingMs += hidden.pingMs / rounds;
        hiddenSum.jitterMs += hidden.jitterMs / rounds;
        shownSum.pingMs += shown.pingMs / rounds;
        shownSum.jitterMs += shown.jitterMs / rounds;
    }
    std::printf(
        "mean ping: %.3f ms without a window, %.3f ms with the live screen (difference %+.3f)\n",
        hiddenSum.pingMs, shownSum.pingMs, shownSum.pingMs - hiddenSum.pingMs);
    std::printf(
        "mean jitter: %.3f ms without a window, %.3f ms with the live screen (difference %+.3f)\n",
        hiddenSum.jitterMs, shownSum.jitterMs, shownSum.jitterMs - hiddenSum.jitterMs);
    h.server().stop();
    return 0;
}

// ---- Internet ----

// tarvik-speed-standin as a child process with a certificate of its own making, in a temporary
// directory; stopped with SIGTERM when this goes.
class StandInProcess {
public:
    explicit StandInProcess(const QString& program) {
        _process.setProgram(program);
        _process.setArguments({QStringLiteral("--make-cert"), _dir.path(),
                               QStringLiteral("--address"), QStringLiteral("127.0.0.1")});
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        if (!_process.waitForStarted(10000)) {
            fail(QStringLiteral("could not start %1: %2").arg(program, _process.errorString()));
        }
        while (origin.isEmpty() || caFile.isEmpty()) {
            if (!_process.canReadLine() && !_process.waitForReadyRead(20000)) {
                fail(QStringLiteral("%1 printed no origin and certificate").arg(program));
            }
            while (_process.canReadLine()) {
                const QString line = QString::fromUtf8(_process.readLine()).trimmed();
                if (line.startsWith(QStringLiteral("origin "))) {
                    origin = line.mid(7);
                } else if (line.startsWith(QStringLiteral("cacert "))) {
                    caFile = line.mid(7);
                }
            }
        }
    }
    ~StandInProcess() {
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    QString origin;
    QString caFile;

private:
    [[noreturn]] static void fail(const QString& message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::exit(1);
    }

    QTemporaryDir _dir;
    QProcess _process;
};

enum Column { ping, jitter, idle, loadedDown, loadedUp, bloat, downMbps, upMbps, frames, columns };
using Row = std::array<std::optional<double>, columns>;

constexpr std::array<const char*, columns> kNames{"ping",  "jitter", "idle", "dl-lat", "ul-lat",
                                                  "bloat", "down",   "up",   "frames"};
constexpr std::array<const char*, columns> kUnits{"ms", "ms",   "ms",   "ms", "ms",
                                                  "ms", "Mbps", "Mbps", ""};

bool settled(const InternetController& c) {
    return c.uiPhase() == InternetUiPhase::error ||
           (c.uiPhase() == InternetUiPhase::result && !c.comparing());
}

void waitForOutcome(InternetController& c) {
    if (!testing::waitUntil([&] { return settled(c); }, std::chrono::milliseconds(180000))) {
        std::fprintf(stderr, "internet run did not finish in 3 minutes\n");
        std::exit(1);
    }
}

Row internetRecord(const InternetController& c, int framesPainted) {
    if (c.uiPhase() != InternetUiPhase::result || !c.result()) {
        std::fprintf(stderr, "internet run failed during %s: %s\n",
                     qPrintable(internetPhaseName(c.failedPhase().value_or(InternetPhase::error))),
                     qPrintable(c.error().value_or(QStringLiteral("?"))));
        std::exit(1);
    }
    const InternetTestResult& r = *c.result();
    return {r.pingMs,           r.jitterMs,       r.latency.idle,
            r.latency.download, r.latency.upload, r.latency.bloat,
            r.downloadMbps,     r.uploadMbps,     static_cast<double>(framesPainted)};
}

Row internetWithoutWindow(testing::AppHarness& h) {
    InternetController& c = h.internet();
    c.run();
    waitForOutcome(c);
    const Row row = internetRecord(c, 0);
    c.reset();
    return row;
}

// From the home screen's tile, as a click would; the screen starts the test by itself.
Row internetOnScreen(testing::AppHarness& h) {
    auto shell = h.makeShell();
    auto* tile = shell->findChild<QWidget*>(QStringLiteral("toolInternet"));
    const QPointF centre = QRectF(tile->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, tile->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, tile->mapToGlobal(centre),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tile, &press);
    QApplication::sendEvent(tile, &release);
    auto* gauge =
        shell->navigation().top()->findChild<RadialGauge*>(QStringLiteral("internetGauge"));
    if (gauge == nullptr) {
        std::fprintf(stderr, "the internet test screen did not open\n");
        std::exit(1);
    }
    PaintCounter counter;
    gauge->installEventFilter(&counter);
    waitForOutcome(h.internet());
    const Row row = internetRecord(h.internet(), counter.paints);
    shell.reset();
    h.internet().reset();
    return row;
}

void printHeader() {
    std::printf("%-26s", "");
    for (int i = 0; i < columns; ++i) {
        std::printf(" %8s", kNames[i]);
    }
    std::printf("\n%-26s", "");
    for (int i = 0; i < columns; ++i) {
        std::printf(" %8s", kUnits[i]);
    }
    std::printf("\n");
}

void printRow(const char* label, const Row& row, bool signedFigures = false) {
    std::printf("%-26s", label);
    for (int i = 0; i < columns; ++i) {
        const int decimals = i == downMbps || i == upMbps ? 1 : i == frames ? 0 : 3;
        if (!row[i]) {
            std::printf(" %8s", "-");
        } else {
            std::printf(signedFigures ? " %+8.*f" : " %8.*f", decimals, *row[i]);
        }
    }
    std::printf("\n");
}

Row difference(const Row& shown, const Row& hidden) {
    Row out;
    for (int i = 0; i < columns; ++i) {
        if (shown[i] && hidden[i]) {
            out[i] = *shown[i] - *hidden[i];
        }
    }
    return out;
}

// Means of the figures each run had.
class Means {
public:
    void add(const Row& row) {
        for (int i = 0; i < columns; ++i) {
            if (row[i]) {
                _sum[i] += *row[i];
                ++_count[i];
            }
        }
    }
    Row get() const {
        Row out;
        for (int i = 0; i < columns; ++i) {
            if (_count[i] > 0) {
                out[i] = _sum[i] / _count[i];
            }
        }
        return out;
    }

private:
    std::array<double, columns> _sum{};
    std::array<int, columns> _count{};
};

int internet(int rounds, const QString& standInProgram) {
    const StandInProcess standIn(standInProgram);
    std::printf("stand-in %s\n", qPrintable(standIn.origin));
    testing::AppHarness h;
    h.internetRunner.baseUrl = standIn.origin;
    h.internetRunner.http.caFile = standIn.caFile;
    h.settings().acceptInternetTestDisclosure();

    printHeader();
    Means hiddenMeans;
    Means shownMeans;
    Means differenceMeans;
    for (int round = 1; round <= rounds; ++round) {
        // Alternating which goes first keeps a drift over the run out of the differences.
        const bool windowFirst = round % 2 == 0;
        Row hidden;
        Row shown;
        if (windowFirst) {
            shown = internetOnScreen(h);
            pause(std::chrono::seconds(1));
            hidden = internetWithoutWindow(h);
        } else {
            hidden = internetWithoutWindow(h);
            pause(std::chrono::seconds(1));
            shown = internetOnScreen(h);
        }
        pause(std::chrono::seconds(1));
        const Row diff = difference(shown, hidden);
        std::printf("round %d (%s first)\n", round, windowFirst ? "live screen" : "no window");
        printRow("  no window", hidden);
        printRow("  live screen drawing", shown);
        printRow("  difference", diff, true);
        std::fflush(stdout);
        hiddenMeans.add(hidden);
        shownMeans.add(shown);
        differenceMeans.add(diff);
    }
    const Row meanDiff = differenceMeans.get();
    std::printf("means over %d rounds\n", rounds);
    printRow("  no window", hiddenMeans.get());
    printRow("  live screen drawing", shownMeans.get());
    printRow("  difference", meanDiff, true);
    for (const Column c : {idle, loadedDown, loadedUp}) {
        const char* label = c == idle ? "idle" : c == loadedDown ? "download" : "upload";
        if (meanDiff[c]) {
            std::printf(
                "%s latency median, live screen - no window: %+.3f ms (target within "
                "0.5 ms: %s)\n",
                label, *meanDiff[c], std::abs(*meanDiff[c]) <= 0.5 ? "met" : "not met");
        } else {
            std::printf("%s latency median: no figure in some run\n", label);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    applyTarvikTheme(app);
    bool internetRuns = false;
    QString standIn = QStringLiteral(TARVIK_SPEED_STANDIN);
    int rounds = 2;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--internet")) {
            internetRuns = true;
        } else if (args[i] == QStringLiteral("--standin") && i + 1 < args.size()) {
            standIn = args[++i];
        } else {
            rounds = std::max(1, args[i].toInt());
        }
    }
    return internetRuns ? internet(rounds, standIn) : lan(rounds);
}
