// Ping, jitter and throughput of full LAN tests started from the real screens, with the live test
// screen drawing its gauge (every animation frame painted on the offscreen platform), against
// the same controller and server with no window at all. The measuring runs on the engine thread,
// so the drawing should not show in the figures.
//
//   tarvik-bench-live-screen [ROUNDS]

#include "shell/app_shell.h"
#include "support/app_harness.h"
#include "widgets/navigation_stack.h"
#include "widgets/radial_gauge.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>

#include <cstdio>

using namespace tarvik;

namespace {

struct Figures {
    double pingMs = 0;
    double jitterMs = 0;
    double downloadMbps = 0;
    double uploadMbps = 0;
    int frames = 0;
};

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
    testing::waitUntil([] { return false; }, std::chrono::milliseconds(100));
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

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    applyTarvikTheme(app);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;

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
