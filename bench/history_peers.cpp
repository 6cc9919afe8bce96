// How the history screen copes with many peers, against the way it read and built them before,
// in the same run: 500 peers (the most the program itself makes) and a 200,000-peer file made
// elsewhere. For each: the time from the push to the first painted peer card and the growth of
// the resident memory; for the reference, the old reads (a grouped query, then two queries per
// peer) and one card per peer built and laid out, given at most a time budget.
//
//   tarvik-bench-history-peers [BUDGET_SECONDS]

#include "history/ui/history_screen.h"
#include "history/ui/peer_card.h"
#include "shell/app_shell.h"
#include "support/app_harness.h"
#include "widgets/navigation_stack.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QVBoxLayout>

#include <SQLiteCpp/SQLiteCpp.h>

#include <unistd.h>
#include <cstdio>

using namespace tarvik;

namespace {

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// `peers` peers with one row each, written straight into the file as another tool would.
void fill(const QString& path, int peers) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("DELETE FROM results");
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(
        db,
        "INSERT INTO results (direction, peer_name, peer_kind, my_role, dl_mbps, ul_mbps, "
        "ping_ms, jitter_ms, network_type, created_at) "
        "VALUES ('sent', ?, 'app', 'client', ?, 50, 2, 0.2, 'wifi', ?)");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < peers; ++i) {
        insert.reset();
        insert.bind(1, "Peer " + std::to_string(i));
        insert.bind(2, 100.0 + i % 800);
        insert.bind(3, static_cast<int64_t>(now - peers + i));
        insert.exec();
    }
    transaction.commit();
}

struct Figures {
    double ms = 0;
    double grownMb = 0;
    bool finished = true;
    qsizetype peers = 0;
};

// The reads and cards as they were: every peer's summary by queries of its own, a card each.
Figures reference(const QString& path, HistoryStore& store, double budgetMs) {
    const double before = residentMb();
    QElapsedTimer clock;
    clock.start();
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement groups(db,
                             "SELECT peer_name, COUNT(*), MAX(dl_mbps), MAX(ul_mbps), MAX(id) "
                             "FROM results GROUP BY peer_name ORDER BY MAX(id) DESC");
    SQLite::Statement recent(db,
                             "SELECT dl_mbps FROM results WHERE peer_name = ? "
                             "ORDER BY id DESC LIMIT 20");
    QWidget window;
    window.resize(480, 820);
    auto* column = new QVBoxLayout(&window);
    Figures f;
    while (groups.executeStep()) {
        PeerSummary summary;
        summary.peerName = QString::fromStdString(groups.getColumn(0).getString());
        summary.testCount = groups.getColumn(1).getInt();
        summary.bestDl = groups.getColumn(2).getDouble();
        summary.bestUl = groups.getColumn(3).getDouble();
        summary.latest.peerName = summary.peerName;
        summary.latest.createdAt = QDateTime::currentDateTime();
        recent.reset();
        recent.bind(1, summary.peerName.toStdString());
        while (recent.executeStep()) {
            summary.recentDl.append(recent.getColumn(0).getDouble());
        }
        column->addWidget(new PeerCard(summary, store, false, &window));
        ++f.peers;
        if (static_cast<double>(clock.elapsed()) > budgetMs) {
            f.finished = false;
            break;
        }
    }
    column->activate();
    const QPixmap picture = window.grab(QRect(0, 0, 480, 820));
    f.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    f.grownMb = residentMb() - before;
    return f;
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("peerCard")) {
            painted = true;
        }
        return false;
    }
};

Figures screen(AppShell& shell) {
    const double before = residentMb();
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    shell.open(Destination::history);
    while (!watch.painted && clock.elapsed() < 120'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    Figures f;
    f.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    f.finished = watch.painted;
    qApp->removeEventFilter(&watch);
    auto* top = qobject_cast<HistoryScreen*>(shell.navigation().top());
    testing::waitUntil([&] { return top->listComplete(); }, std::chrono::seconds(120));
    f.grownMb = residentMb() - before;
    f.peers = top->findChildren<QWidget*>(QStringLiteral("peerCard")).size();
    shell.navigation().popToFirst();
    testing::settle();
    return f;
}

void print(const char* label, const Figures& f) {
    std::printf("  %-34s %9.1f ms  %+7.1f MB  %6lld cards%s\n", label, f.ms, f.grownMb,
                static_cast<long long>(f.peers), f.finished ? "" : "  (budget spent, unfinished)");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    applyTarvikTheme(app);
    const double budgetMs = 1000.0 * (argc > 1 ? std::max(1, std::atoi(argv[1])) : 20);

    testing::AppHarness h;
    h.history().allEntries();  // the tables exist
    auto shell = h.makeShell();
    testing::settle();
    for (const int peers : {500, 200'000}) {
        fill(h.historyPath(), peers);
        std::printf("%d peers, one row each, at 480 x 820 on the offscreen platform\n", peers);
        // The screen first: memory the reference frees would be reused and hide its growth.
        print("after: push to first painted card", screen(*shell));
        print("before: old reads, a card a peer",
              reference(h.historyPath(), h.history(), budgetMs));
    }
    return 0;
}
