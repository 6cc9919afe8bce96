// How long the history screen takes to show a full history: 500 LAN results over 50 peers and
// 500 internet results, in a real SQLite file in a temporary directory, read on the UI thread.
// Prints, over ROUNDS openings, the time from the push to the first paint of a peer card and to
// the last card built, the store reads alone, and the time from a click on an expand button to
// the first paint of the expanded rows (a peer's and the Internet card's), against the 50 ms
// target; then where the time of building all 51 cards at once goes.
//
//   tarvik-bench-history-screen [ROUNDS]

#include "history/ui/history_screen.h"
#include "history/ui/internet_history_card.h"
#include "history/ui/peer_card.h"
#include "shell/app_shell.h"
#include "support/app_harness.h"
#include "widgets/navigation_stack.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace tarvik;

namespace {

constexpr double kTargetMs = 50;

// Notes the first paint of a widget with a given object name, anywhere in the application.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QString name) : _name(std::move(name)) {}
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == _name) {
            painted = true;
        }
        return false;
    }

private:
    QString _name;
};

// Milliseconds from `start()` to the first paint of `name`.
double untilPainted(const QString& name, const std::function<void()>& start) {
    PaintWatch watch(name);
    qApp->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    start();
    while (!watch.painted && clock.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    qApp->removeEventFilter(&watch);
    if (!watch.painted) {
        std::fprintf(stderr, "%s was never painted\n", qPrintable(name));
        std::exit(1);
    }
    return ms;
}

void fill(HistoryStore& store) {
    for (int i = 0; i < HistoryStore::kMaxRows; ++i) {
        store.insert({.direction = i % 3 == 0 ? QStringLiteral("received") : QStringLiteral("sent"),
                      .myRole = QStringLiteral("client"),
                      .peerName = QStringLiteral("Peer %1").arg(i % 50),
                      .peerKind = QStringLiteral("app"),
                      .dlMbps = 100.0 + (i * 37) % 800,
                      .ulMbps = 80.0 + (i * 53) % 600,
                      .pingMs = 1.0 + (i % 7),
                      .jitterMs = 0.2,
                      .networkType = QStringLiteral("wifi"),
                      .networkId = QStringLiteral("192.168.1.0/24"),
                      .sameHost = i % 50 == 7});
        store.insertInternet({.dlMbps = 200.0 + (i * 13) % 300,
                              .ulMbps = 20.0 + (i * 7) % 60,
                              .pingMs = 12.0 + (i % 9),
                              .jitterMs = 1.5,
                              .bloatMs = 30.0,
                              .grade = QStringLiteral("B"),
                              .networkType = QStringLiteral("wifi"),
                              .networkId = QStringLiteral("192.168.1.0/24")});
    }
}

struct Series {
    QList<double> ms;
    void add(double value) { ms.append(value); }
    double median() const {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(sorted.size() / 2);
    }
    double max() const { return *std::max_element(ms.begin(), ms.end()); }
};

void print(const char* label, const Series& s, bool targeted = true) {
    std::printf("%-40s median %7.2f ms  max %7.2f ms", label, s.median(), s.max());
    if (targeted) {
        std::printf("  (target < %.0f ms: %s)", kTargetMs, s.max() < kTargetMs ? "met" : "missed");
    }
    std::printf("\n");
}

double msSince(QElapsedTimer& clock) {
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    return ms;
}

// Where the time of the first paint goes: the same cards built, laid out and drawn one step at
// a time, outside the screen.
void breakdown(HistoryStore& store, Series& build, Series& layout, Series& paint) {
    const QList<PeerSummary> summaries = store.peerSummaries();
    const QList<InternetHistoryEntry> internet = store.internetEntries();
    QWidget window;
    window.resize(480, 820);
    QElapsedTimer clock;
    clock.start();
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new InternetHistoryCard(internet, false, &window));
    for (const PeerSummary& summary : summaries) {
        column->addWidget(new PeerCard(summary, store, false, &window));
    }
    build.add(msSince(clock));
    window.ensurePolished();
    for (QWidget* child : window.findChildren<QWidget*>()) {
        child->ensurePolished();
    }
    column->activate();
    layout.add(msSince(clock));
    const QPixmap picture = window.grab(QRect(0, 0, 480, 820));
    paint.add(msSince(clock));
}

QAbstractButton* button(QWidget* root, const char* name) {
    auto* found = root->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no %s\n", name);
        std::exit(1);
    }
    return found;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    applyTarvikTheme(app);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    testing::AppHarness h;
    QElapsedTimer filling;
    filling.start();
    fill(h.history());
    std::printf("store: %d LAN results over 50 peers, %d internet results (written in %lld ms)\n",
                HistoryStore::kMaxRows, HistoryStore::kMaxRows,
                static_cast<long long>(filling.elapsed()));

    auto shell = h.makeShell();
    testing::settle();
    Series reads;
    Series firstPaint;
    Series wholeList;
    Series peerExpansion;
    Series internetExpansion;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer read;
        read.start();
        const qsizetype peers = h.history().peerSummaries().size();
        const qsizetype internet = h.history().internetEntries().size();
        reads.add(static_cast<double>(read.nsecsElapsed()) / 1e6);
        if (peers != 50 || internet != HistoryStore::kMaxRows) {
            std::fprintf(stderr, "unexpected store: %lld peers, %lld internet results\n",
                         static_cast<long long>(peers), static_cast<long long>(internet));
            return 1;
        }

        QElapsedTimer whole;
        whole.start();
        firstPaint.add(
            untilPainted(QStringLiteral("peerCard"), [&] { shell->open(Destination::history); }));
        auto* screen = qobject_cast<HistoryScreen*>(shell->navigation().top());
        testing::waitUntil([&] { return screen->listComplete(); });
        wholeList.add(static_cast<double>(whole.nsecsElapsed()) / 1e6);
        testing::settle();
        QWidget* firstPeer = screen->findChild<QWidget*>(QStringLiteral("peerCard"));
        peerExpansion.add(untilPainted(QStringLiteral("peerEntryRow"),
                                       [&] { button(firstPeer, "peerExpand")->click(); }));
        internetExpansion.add(untilPainted(QStringLiteral("internetEntryRow"),
                                           [&] { button(screen, "internetExpand")->click(); }));
        shell->navigation().popToFirst();
        testing::settle();
    }
    Series build;
    Series layout;
    Series paint;
    for (int round = 0; round < rounds; ++round) {
        breakdown(h.history(), build, layout, paint);
    }
    std::printf("%d rounds at 480 x 820 on the offscreen platform\n", rounds);
    print("store reads (summaries + internet)", reads, false);
    print("push to first paint of the list", firstPaint);
    print("push to every card built (later turns)", wholeList, false);
    print("expand a peer (its 4 of the 200 newest)", peerExpansion);
    print("expand the Internet card (200 rows)", internetExpansion);
    std::printf("where the first paint goes (the 51 cards outside the screen):\n");
    print("  build the widgets", build, false);
    print("  polish and lay out", layout, false);
    print("  paint the first 820 px", paint, false);
    return 0;
}
