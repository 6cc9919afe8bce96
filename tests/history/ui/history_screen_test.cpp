#include "history/ui/history_screen.h"
#include "history/history_writer.h"
#include "history/ui/internet_history_card.h"
#include "history/ui/peer_card.h"
#include "support/screen_fixture.h"
#include "widgets/snack_bar.h"
#include "widgets/sparkline.h"
#include "widgets/title_bar.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <SQLiteCpp/SQLiteCpp.h>

namespace tarvik::testing {
namespace {

// HOME for the length of a test: a temporary one with a Downloads folder, or none at all (the
// export then has no folder and uses the clipboard). The real one comes back afterwards.
class ScopedHome {
public:
    explicit ScopedHome(bool withHome)
        : _saved(qgetenv("HOME")), _hadHome(qEnvironmentVariableIsSet("HOME")) {
        if (withHome) {
            QDir(_dir.path()).mkpath(QStringLiteral("Downloads"));
            qputenv("HOME", _dir.path().toLocal8Bit());
        } else {
            qunsetenv("HOME");
        }
    }
    ~ScopedHome() {
        if (_hadHome) {
            qputenv("HOME", _saved);
        } else {
            qunsetenv("HOME");
        }
    }
    QString downloads() const { return _dir.filePath(QStringLiteral("Downloads")); }
    QStringList exported() const {
        return QDir(downloads()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    }

private:
    QTemporaryDir _dir;
    QByteArray _saved;
    bool _hadHome;
};

// Takes the URLs the desktop would open, so no file manager starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

NewLanResult lan(const QString& peer, double dl, double ul = 50, double ping = 1.5,
                 bool sameHost = false, const QString& direction = QStringLiteral("sent"),
                 const QString& kind = QStringLiteral("app")) {
    return {.direction = direction,
            .myRole = direction == QLatin1String("sent") ? QStringLiteral("client")
                                                         : QStringLiteral("server"),
            .peerName = peer,
            .peerKind = kind,
            .dlMbps = dl,
            .ulMbps = ul,
            .pingMs = ping,
            .jitterMs = 0.2,
            .networkType = QStringLiteral("wifi"),
            .networkId = QStringLiteral("192.168.1.0/24"),
            .sameHost = sameHost};
}

NewInternetResult internetResult(double dl, double ul, const char* grade) {
    return {.dlMbps = dl,
            .ulMbps = ul,
            .pingMs = 14.4,
            .jitterMs = 1.5,
            .bloatMs = 20,
            .grade = QString::fromLatin1(grade),
            .networkType = QStringLiteral("wifi"),
            .networkId = QStringLiteral("192.168.1.0/24")};
}

class HistoryScreenTest : public ScreenTest {
protected:
    void openHistory() {
        click("toolHistory");
        ASSERT_EQ(topName(), "historyScreen");
        settleReads();
    }
    // Lets the history reads under way (off the UI thread) end and what they read show.
    void settleReads() {
        settle();
        EXPECT_TRUE(waitUntil([&] {
            for (const HistoryScreen* screen : shell->findChildren<HistoryScreen*>()) {
                if (screen->reading()) {
                    return false;
                }
            }
            for (const PeerCard* card : shell->findChildren<PeerCard*>()) {
                if (card->expanded() && !card->rowsComplete()) {
                    return false;
                }
            }
            return true;
        }));
        settle();
    }
    HistoryScreen* screen() { return qobject_cast<HistoryScreen*>(top()); }
    QList<QWidget*> cards(const char* name = "peerCard") {
        return top()->findChildren<QWidget*>(QString::fromLatin1(name));
    }
    QStringList labels(QWidget* root, const char* name) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
            out << label->text();
        }
        return out;
    }
    // The notices showing anywhere in the window.
    QStringList messages() {
        QStringList out;
        for (SnackBar* bar : shell->findChildren<SnackBar*>()) {
            if (!bar->isHidden()) {
                out << bar->text();
            }
        }
        return out;
    }
    // Closes the store and leaves a file that is no database in its place.
    void breakStore() {
        h.history().close();
        QFile file(h.historyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    void exportNow() {
        click("historyExport");
        ASSERT_TRUE(waitUntil([&] { return !screen()->exporting(); }));
    }
};

TEST_F(HistoryScreenTest, TheHomeTileOpensItWithItsActions) {
    EXPECT_TRUE(need("toolHistory")->isEnabled());
    openHistory();
    EXPECT_EQ(need<TitleBar>("titleBar")->title(), "History");
    auto* schedule = need<QToolButton>("historySchedule");
    EXPECT_EQ(schedule->toolTip(), "Scheduled monitoring");
    EXPECT_TRUE(schedule->isEnabled());
    EXPECT_EQ(need<QToolButton>("historyExport")->toolTip(), "Export as CSV");
    EXPECT_TRUE(need<QToolButton>("historyRefresh")->isEnabled());
}

TEST_F(HistoryScreenTest, EmptyHistoryShowsTheEmptyBodyAfterTheSpinner) {
    openHistory();
    // A new screen shows the spinner for as long as its read runs (off the UI thread, so it may
    // be over already), and the empty body after it.
    nav().push(new HistoryScreen({nav(), *shell}, h.history(), h.clipboard()));
    EXPECT_EQ(shown("historyLoading"), screen()->reading());
    EXPECT_NE(shown("historyEmpty"), screen()->reading());
    settleReads();
    EXPECT_FALSE(shown("historyLoading"));
    EXPECT_TRUE(shown("historyEmpty"));
    EXPECT_EQ(text("historyEmpty"), "No tests yet. Run one from the home screen.");
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(cards("internetHistoryCard").isEmpty());
}

// Not "No tests yet": the results may be there, and the screen says it cannot read them.
TEST_F(HistoryScreenTest, AFailedFirstLoadSaysTheFileCannotBeReadAndWhy) {
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    breakStore();
    openHistory();
    EXPECT_FALSE(shown("historyEmpty"));
    ASSERT_TRUE(shown("historyReadFailure"));
    const QString said = text("historyReadFailure");
    EXPECT_TRUE(said.startsWith("Couldn't read the history file " + h.historyPath() + ": "))
        << said.toStdString();
    EXPECT_TRUE(said.contains("not a database")) << said.toStdString();
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(messages().isEmpty());
}

// Many peers: a page of cards and a button for the rest, a page per press.
TEST_F(HistoryScreenTest, ManyPeersShowAPageOfCardsAndTheRestOnRequest) {
    constexpr int kPeers = HistoryScreen::kPeersPerPage * 2 + 20;
    for (int i = 0; i < kPeers; ++i) {
        h.history().insert(lan(QStringLiteral("Peer %1").arg(i), 100 + i));
    }
    openHistory();
    ASSERT_TRUE(waitUntil([&] { return screen()->listComplete(); }));
    EXPECT_EQ(cards().size(), HistoryScreen::kPeersPerPage);
    EXPECT_EQ(need<QAbstractButton>("historyMorePeers")->text(), "70 more peers");
    click("historyMorePeers");
    ASSERT_TRUE(waitUntil([&] { return screen()->listComplete(); }));
    EXPECT_EQ(cards().size(), 2 * HistoryScreen::kPeersPerPage);
    EXPECT_EQ(need<QAbstractButton>("historyMorePeers")->text(), "20 more peers");
    EXPECT_EQ(labels(top(), "peerTitle").last(),
              QStringLiteral("Peer %1").arg(kPeers - 2 * HistoryScreen::kPeersPerPage));
    click("historyMorePeers");
    ASSERT_TRUE(waitUntil([&] { return screen()->listComplete(); }));
    EXPECT_EQ(cards().size(), kPeers);
    EXPECT_FALSE(shown("historyMorePeers"));
    EXPECT_EQ(labels(top(), "peerTitle").last(), "Peer 0");
}

TEST_F(HistoryScreenTest, OneTestIsSingularTwoArePluralAfterARefreshKey) {
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    openHistory();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(text("peerTitle"), "Lab Mac");
    EXPECT_EQ(text("peerSubtitle"), QStringLiteral("1 test \u2022 last just now"));

    h.history().insert(lan(QStringLiteral("Lab Mac"), 120));
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* subtitle;
    };
    const Key keys[] = {{Qt::Key_F5, Qt::NoModifier, "2 tests \u2022 last just now"},
                        {Qt::Key_R, Qt::ControlModifier, "3 tests \u2022 last just now"}};
    for (const Key& key : keys) {
        QTest::keyClick(top(), key.key, key.modifiers);
        settleReads();
        EXPECT_EQ(text("peerSubtitle"), QString::fromUtf8(key.subtitle));
        h.history().insert(lan(QStringLiteral("Lab Mac"), 130));
    }
    click("historyRefresh");
    settleReads();
    EXPECT_EQ(text("peerSubtitle"), QStringLiteral("4 tests \u2022 last just now"));
}

TEST_F(HistoryScreenTest, LatestAndBestFiguresAndTheSparklineOldestFirst) {
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100, 80, 1.0));
    h.history().insert(lan(QStringLiteral("Lab Mac"), 300.26, 40, 1.0));
    h.history().insert(lan(QStringLiteral("Lab Mac"), 200.04, 60.55, 2.5));
    h.history().insert(lan(QStringLiteral("Other"), 999, 999));  // a peer of its own
    openHistory();
    ASSERT_EQ(cards().size(), 2);
    QWidget* card = cards().at(1);  // the most recently tested peer comes first
    EXPECT_EQ(text("peerTitle", card), "Lab Mac");
    EXPECT_EQ(labels(card, "statLabel"), QStringList({"Download", "Upload"}));
    EXPECT_EQ(labels(card, "statFigure"), QStringList({"200.0 Mbps", "60.5 Mbps"}));
    EXPECT_EQ(labels(card, "statBest"), QStringList({"best 300.3", "best 80.0"}));
    EXPECT_EQ(text("peerPing", card), "Ping 2.5 ms");
    EXPECT_EQ(need<Sparkline>("peerSparkline", card)->values(),
              QList<double>({100, 300.26, 200.04}));
    EXPECT_EQ(need<QPushButton>("peerKindChip", card)->text(), "app");
    EXPECT_EQ(need<QPushButton>("peerDirectionChip", card)->text(), "sent");
    // What each word means, on hover and for a screen reader alike.
    for (const char* chip : {"peerKindChip", "peerDirectionChip"}) {
        const QPushButton* button = need<QPushButton>(chip, card);
        EXPECT_FALSE(button->toolTip().isEmpty()) << chip;
        EXPECT_EQ(button->accessibleDescription(), button->toolTip()) << chip;
    }
    EXPECT_EQ(need<QPushButton>("peerDirectionChip", card)->toolTip(),
              "Sent: this device ran the test against that server.");
    EXPECT_EQ(need<QPushButton>("peerKindChip", card)->toolTip(),
              "App: the other end was Tarvik (the app or tarvik-cli).");
    EXPECT_FALSE(shown("peerSameHostNote", card));
    EXPECT_FALSE(shown("peerSameDeviceChip", card));
}

TEST_F(HistoryScreenTest, ASameHostLatestResultCarriesTheNoteTheChipAndMarksOnlyItsRows) {
    h.history().insert(lan(QStringLiteral("Box"), 400, 300, 1, false, QStringLiteral("received"),
                           QStringLiteral("browser")));
    h.history().insert(lan(QStringLiteral("Box"), 9000, 8000, 0.1, true, QStringLiteral("received"),
                           QStringLiteral("browser")));
    openHistory();
    QWidget* card = need("peerCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(shown("peerSameHostNote", card));
    EXPECT_EQ(text("peerSameHostNote", card),
              "This measured the software path inside this device, not your network. Run "
              "Tarvik on a second device and test against that for a real LAN figure.");
    EXPECT_EQ(need<QPushButton>("peerKindChip", card)->text(), "browser");
    EXPECT_EQ(need<QPushButton>("peerDirectionChip", card)->text(), "received");
    EXPECT_EQ(need<QPushButton>("peerDirectionChip", card)->accessibleDescription(),
              "Received: that device ran the test against this device\u2019s server, which "
              "recorded the result it sent.");
    EXPECT_TRUE(need<QPushButton>("peerKindChip", card)->toolTip().startsWith("Browser: "));
    EXPECT_EQ(need<QPushButton>("peerSameDeviceChip", card)->text(), "same device");
    // A sub-millisecond ping is shown as the result screen showed it, never as 0.
    EXPECT_EQ(text("peerPing", card), "Ping 0.10 ms");

    auto* expand = need<QToolButton>("peerExpand", card);
    QTest::mouseClick(expand, Qt::LeftButton);
    settleReads();
    EXPECT_FALSE(shown("peerEntriesLoading", card));
    EXPECT_EQ(labels(card, "rowTitle"),
              QStringList({"9000.0 / 8000.0 Mbps", "400.0 / 300.0 Mbps"}));
    EXPECT_EQ(labels(card, "rowSubtitle"),
              QStringList({QStringLiteral("received \u2022 just now \u2022 same device"),
                           QStringLiteral("received \u2022 just now")}));
    EXPECT_EQ(labels(card, "rowTrailing"), QStringList({"0.10 ms", "1.0 ms"}));
}

// The grade of the newest run's latency under load is on the card; each row says its own, and
// rows from before it was measured say none.
TEST_F(HistoryScreenTest, TheLatestGradeIsOnTheCardAndEachRowSaysItsOwn) {
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    const LatencyUnderLoadSummary deep{.idle = 1.0,
                                       .download = 40.0,
                                       .upload = 231.0,
                                       .bloat = 230.0,
                                       .worstPhase = LoadPhase::upload,
                                       .grade = BufferbloatGrade::f};
    h.history().insert(lan(QStringLiteral("Lab Mac"), 200).withLatency(deep, 259.7));
    openHistory();
    QWidget* card = need("peerCard");
    EXPECT_EQ(need<QPushButton>("peerGradeChip", card)->text(), "grade F");
    click("peerExpand", card);
    settleReads();
    EXPECT_EQ(labels(card, "rowSubtitle"),
              QStringList({QStringLiteral("sent \u2022 just now \u2022 grade F"),
                           QStringLiteral("sent \u2022 just now")}));

    h.history().insert(lan(QStringLiteral("Lab Mac"), 300));  // measured without probes
    click("historyRefresh");
    settleReads();
    EXPECT_EQ(need("peerCard")->findChild<QWidget*>(QStringLiteral("peerGradeChip")), nullptr);
}

// Expanded, a card lists all of its peer's results (not only those among the newest rows of
// every peer), read once.
TEST_F(HistoryScreenTest, ExpansionListsAllThePeersResultsOnce) {
    for (int i = 0; i < 60; ++i) {
        h.history().insert(lan(QStringLiteral("A"), 10));
    }
    for (int i = 0; i < 180; ++i) {
        h.history().insert(lan(QStringLiteral("B"), 20));
    }
    for (int i = 0; i < 30; ++i) {
        h.history().insert(lan(QStringLiteral("A"), 30));
    }
    openHistory();
    ASSERT_EQ(cards().size(), 2);
    auto* a = qobject_cast<PeerCard*>(cards().at(0));
    auto* b = qobject_cast<PeerCard*>(cards().at(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(text("peerSubtitle", a), QStringLiteral("90 tests \u2022 last just now"));
    click("peerExpand", a);
    click("peerExpand", b);
    ASSERT_TRUE(waitUntil([&] { return a->rowsComplete() && b->rowsComplete(); }));
    settleReads();
    EXPECT_EQ(a->findChildren<QWidget*>(QStringLiteral("peerEntryRow")).size(), 90);
    EXPECT_EQ(b->findChildren<QWidget*>(QStringLiteral("peerEntryRow")).size(), 180);
    EXPECT_EQ(need<QToolButton>("peerExpand", a)->toolTip(), "Hide results");

    // Collapsed and opened again, the card shows what it read the first time.
    h.history().insert(lan(QStringLiteral("A"), 40));
    click("peerExpand", a);
    EXPECT_FALSE(shown("peerDetail", a));
    EXPECT_EQ(need<QToolButton>("peerExpand", a)->toolTip(), "Show results");
    click("peerExpand", a);
    EXPECT_TRUE(shown("peerDetail", a));
    EXPECT_EQ(a->findChildren<QWidget*>(QStringLiteral("peerEntryRow")).size(), 90);
}

TEST_F(HistoryScreenTest, MorePeersThanTheFirstFrameHoldsAllArriveInOrder) {
    h.history().insertInternet(internetResult(94.2, 20.0, "B"));
    for (int i = 0; i < 20; ++i) {
        h.history().insert(lan(QStringLiteral("Peer %1").arg(i), 100 + i));
    }
    openHistory();
    ASSERT_TRUE(waitUntil([&] { return screen()->listComplete(); }));
    settleReads();
    QStringList expected;
    for (int i = 19; i >= 0; --i) {
        expected << QStringLiteral("Peer %1").arg(i);
    }
    EXPECT_EQ(labels(top(), "peerTitle"), expected);
    EXPECT_EQ(top()->findChildren<QWidget*>(QStringLiteral("internetHistoryCard")).size(), 1);
    // Every card sits above the closing space, in the order read.
    QWidget* list = need("historyList");
    int previous = -1;
    for (QWidget* card : cards()) {
        const int y = card->mapTo(list, QPoint()).y();
        EXPECT_GT(y, previous);
        previous = y;
    }
}

// Another process holding the file's lock keeps the read waiting, never the window: it keeps
// turning with the spinner shown, and the list comes once the lock goes.
TEST_F(HistoryScreenTest, AFileHeldByAnotherWriterDoesNotHoldTheWindowUp) {
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    h.history().close();
    SQLite::Database holder(h.historyPath().toStdString(), SQLite::OPEN_READWRITE);
    holder.exec("BEGIN EXCLUSIVE");
    QElapsedTimer clock;
    clock.start();
    click("toolHistory");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    EXPECT_TRUE(waitUntil([&] { return ticks >= 20; }, std::chrono::seconds(3)));
    EXPECT_LT(clock.elapsed(), 2000);  // well within the store's 5 s wait for the lock
    EXPECT_TRUE(screen()->reading());
    EXPECT_TRUE(shown("historyLoading"));
    holder.exec("ROLLBACK");
    settleReads();
    ASSERT_EQ(cards().size(), 1);

    // So does a card's own read of its results when it is opened.
    holder.exec("BEGIN EXCLUSIVE");
    clock.restart();
    click("peerExpand");
    ticks = 0;
    EXPECT_TRUE(waitUntil([&] { return ticks >= 20; }, std::chrono::seconds(3)));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(shown("peerEntriesLoading"));
    holder.exec("ROLLBACK");
    settleReads();
    EXPECT_FALSE(shown("peerEntriesLoading"));
    EXPECT_EQ(labels(top(), "rowTitle"), QStringList({"100.0 / 50.0 Mbps"}));
}

TEST_F(HistoryScreenTest, AFailingRefreshKeepsTheListAndSaysSo) {
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    openHistory();
    ASSERT_EQ(cards().size(), 1);
    breakStore();
    click("historyRefresh");
    settleReads();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(text("peerTitle"), "Lab Mac");
    EXPECT_EQ(messages(), QStringList({"Couldn't refresh history."}));
}

TEST_F(HistoryScreenTest, ShownAgainAfterAScreenOnTopItReadsTheHistoryAgain) {
    openHistory();
    ASSERT_TRUE(shown("historyEmpty"));
    nav().push(new QWidget);
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    nav().pop();
    settleReads();
    ASSERT_EQ(topName(), "historyScreen");
    EXPECT_EQ(cards().size(), 1);
    EXPECT_FALSE(shown("historyEmpty"));
}

TEST_F(HistoryScreenTest, ARowTheWriterWritesWhileItIsShownAppearsWithoutARefresh) {
    openHistory();
    ASSERT_TRUE(shown("historyEmpty"));
    // As a run that finished meanwhile hands its row over; it reaches the file on the writer's
    // thread, after the screen has read.
    h.app().historyWriter().write(lan(QStringLiteral("Lab Mac"), 100),
                                  {.failurePrefix = QStringLiteral("Test: history write failed:")});
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    EXPECT_EQ(text("peerTitle"), "Lab Mac");
    EXPECT_FALSE(shown("historyEmpty"));
}

TEST_F(HistoryScreenTest, ExportingNothingSaysSoAndWritesNothing) {
    ScopedHome home(true);
    openHistory();
    exportNow();
    EXPECT_EQ(messages(), QStringList({"No results to export yet."}));
    EXPECT_TRUE(home.exported().isEmpty());
    EXPECT_TRUE(h.clipboard().texts.isEmpty());
}

TEST_F(HistoryScreenTest, OneInternetResultIsOneResultForEitherDelivery) {
    h.history().insertInternet(internetResult(94.2, 18.6, "A"));
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "file" : "clipboard");
        ScopedHome home(toFile);
        h.clipboard().texts.clear();
        openHistory();
        exportNow();
        if (toFile) {
            ASSERT_EQ(home.exported().size(), 1);
            const QString path = home.downloads() + u'/' + home.exported().front();
            EXPECT_EQ(messages(), QStringList({QStringLiteral("Saved 1 result to ") + path}));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("94.2")));
            EXPECT_TRUE(h.clipboard().texts.isEmpty());
        } else {
            EXPECT_EQ(messages(), QStringList({"Copied 1 result as CSV to the clipboard."}));
            ASSERT_EQ(h.clipboard().texts.size(), 1);
            EXPECT_TRUE(h.clipboard().texts.front().contains(QStringLiteral("94.2")));
        }
        nav().popToFirst();
        settleReads();
    }
}

TEST_F(HistoryScreenTest, TheSavedMessageCountsBothKindsAndOpensTheFolder) {
    ScopedHome home(true);
    UrlCatcher desktop;
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    h.history().insert(lan(QStringLiteral("Den"), 100));
    h.history().insertInternet(internetResult(94.2, 18.6, "A"));
    openHistory();
    exportNow();
    ASSERT_EQ(home.exported().size(), 1);
    EXPECT_EQ(messages(), QStringList({QStringLiteral("Saved 3 results to ") + home.downloads() +
                                       u'/' + home.exported().front()}));
    auto* open = shell->findChild<QPushButton*>(QStringLiteral("snackBarAction"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Open folder");
    QTest::mouseClick(open, Qt::LeftButton);
    settleReads();
    EXPECT_EQ(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(home.downloads())}));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(HistoryScreenTest, TwoQuickPressesExportOnce) {
    ScopedHome home(false);
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    openHistory();
    auto* action = need<QToolButton>("historyExport");
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_TRUE(screen()->exporting());
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(shown("historyExport"));
    EXPECT_TRUE(shown("historyExportSpinner"));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen()->exporting(); }));
    settleReads();
    EXPECT_EQ(h.clipboard().texts.size(), 1);
    EXPECT_EQ(messages(), QStringList({"Copied 1 result as CSV to the clipboard."}));
    EXPECT_TRUE(shown("historyExport"));
    EXPECT_TRUE(action->isEnabled());
    EXPECT_FALSE(shown("historyExportSpinner"));
}

TEST_F(HistoryScreenTest, AFailedExportSaysSoAndTheActionWorksAgain) {
    ScopedHome home(false);
    h.clipboard().failing = true;
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    openHistory();
    exportNow();
    EXPECT_EQ(messages(), QStringList({"Couldn't export history."}));
    EXPECT_TRUE(need("historyExport")->isEnabled());

    // A store that cannot be read fails the same way.
    h.clipboard().failing = false;
    breakStore();
    exportNow();
    EXPECT_EQ(messages(), QStringList({"Couldn't export history."}));
    EXPECT_TRUE(h.clipboard().texts.isEmpty());
}

TEST_F(HistoryScreenTest, LeavingDuringAnExportFinishesItWithoutAMessage) {
    ScopedHome home(true);
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    openHistory();
    QTest::mouseClick(need("historyExport"), Qt::LeftButton);
    QTest::keyClick(top(), Qt::Key_Escape);
    ASSERT_EQ(topName(), "homeScreen");
    settleReads();
    EXPECT_EQ(home.exported().size(), 1);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(HistoryScreenTest, InternetResultsAloneShowTheInternetCardAndNoEmptyBody) {
    h.history().insertInternet(internetResult(94.2, 20.0, "B"));
    h.history().insertInternet(internetResult(310.8, 18.6, "A"));
    h.history().insertInternet(internetResult(120.5, 19.2, "C"));
    openHistory();
    EXPECT_FALSE(shown("historyEmpty"));
    EXPECT_TRUE(cards().isEmpty());
    QWidget* card = need("internetHistoryCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(text("internetTitle", card), "Internet");
    EXPECT_EQ(text("internetSubtitle", card), QStringLiteral("3 tests \u2022 last just now"));
    EXPECT_EQ(labels(card, "statFigure"), QStringList({"120.5 Mbps", "19.2 Mbps"}));
    EXPECT_EQ(labels(card, "statBest"), QStringList({"best 310.8", "best 20.0"}));
    EXPECT_EQ(text("internetPing", card), "Ping 14 ms");
    EXPECT_EQ(need<QPushButton>("internetGradeChip", card)->text(), "grade C");
    EXPECT_EQ(need<Sparkline>("internetSparkline", card)->values(),
              QList<double>({94.2, 310.8, 120.5}));
    EXPECT_FALSE(shown("internetDetail", card));

    click("internetExpand", card);
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<InternetHistoryCard*>(card)->rowsComplete(); }));
    EXPECT_EQ(labels(card, "rowTitle"),
              QStringList({"120.5 / 19.2 Mbps", "310.8 / 18.6 Mbps", "94.2 / 20.0 Mbps"}));
    EXPECT_EQ(labels(card, "rowSubtitle"),
              QStringList({QStringLiteral("just now \u2022 grade C"),
                           QStringLiteral("just now \u2022 grade A"),
                           QStringLiteral("just now \u2022 grade B")}));
}

TEST_F(HistoryScreenTest, TheInternetCardSitsAboveThePeersAndStaysOpenAcrossARefresh) {
    h.history().insertInternet(internetResult(94.2, 20.0, "B"));
    h.history().insert(lan(QStringLiteral("Lab Mac"), 100));
    openHistory();
    QWidget* list = need("historyList");
    ASSERT_NE(list, nullptr);
    QWidget* internet = need("internetHistoryCard");
    QWidget* peer = need("peerCard");
    ASSERT_TRUE(internet && peer);
    EXPECT_LT(internet->mapTo(list, QPoint()).y(), peer->mapTo(list, QPoint()).y());

    click("internetExpand");
    click("peerExpand");
    h.history().insertInternet(internetResult(50.0, 10.0, "D"));
    QTest::keyClick(top(), Qt::Key_F5);
    settleReads();
    EXPECT_TRUE(shown("internetDetail"));
    EXPECT_TRUE(shown("peerDetail"));
    EXPECT_EQ(top()->findChildren<QWidget*>(QStringLiteral("internetEntryRow")).size(), 2);
}

}  // namespace
}  // namespace tarvik::testing

#include "history_screen_test.moc"
