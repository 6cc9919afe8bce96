// tarvik-gallery OUTDIR: renders every screen of the LAN and internet tests in its main states, at
// the window's initial size and at its minimum, to PNG files named after screen and state. The
// screens run on their real controllers; only the operating system and, where a state needs
// chosen figures, the measurement are stand-ins.

#include "history/ui/history_screen.h"
#include "history/ui/peer_card.h"
#include "internet/ui/internet_consent_dialog.h"
#include "internet/ui/internet_test_screen.h"
#include "monitor/desktop_monitor_alerter.h"
#include "monitor/ui/schedule_screen.h"
#include "ping/ping_monitor_controller.h"
#include "ping/ui/probe_strip.h"
#include "shell/app_shell.h"
#include "support/app_harness.h"
#include "support/scripted_pings.h"
#include "widgets/navigation_stack.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QHostAddress>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace tarvik;
using namespace tarvik::testing;

namespace {

const QList<QSize> kSizes = {QSize(480, 820), QSize(400, 700)};

class Gallery {
public:
    explicit Gallery(QString outDir) : _outDir(std::move(outDir)) {}

    // Saves `widget` at each size as OUTDIR/NAME-WxH.png; `arrange` runs after each resize.
    void shoot(QWidget* widget, const QString& name, bool resizeToSizes = true,
               const std::function<void()>& arrange = {}) {
        for (const QSize& size : kSizes) {
            if (resizeToSizes) {
                widget->resize(size);
            }
            settle();
            if (arrange) {
                arrange();
                settle();
            }
            // Dialogs keep their own size; only screens carry the window size in the name.
            const QString file = resizeToSizes ? QStringLiteral("%1/%2-%3x%4.png")
                                                     .arg(_outDir, name)
                                                     .arg(size.width())
                                                     .arg(size.height())
                                               : QStringLiteral("%1/%2.png").arg(_outDir, name);
            if (!widget->grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                _failures++;
            }
            ++_written;
            if (!resizeToSizes) {
                break;
            }
        }
    }

    // Saves `widget` as it is now, at `size`, with no event processed first.
    void shootNow(QWidget* widget, const QString& name, const QSize& size) {
        // Lays the widgets out as the first frame would, without running any timer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString file = QStringLiteral("%1/%2-%3x%4.png")
                                 .arg(_outDir, name)
                                 .arg(size.width())
                                 .arg(size.height());
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            _failures++;
        }
        ++_written;
    }

    static void settle() { testing::settle(5); }

    int written() const { return _written; }
    int failures() const { return _failures; }

private:
    QString _outDir;
    int _written = 0;
    int _failures = 0;
};

template <class T = QAbstractButton>
T* find(QWidget* root, const char* name) {
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    if (!widget) {
        std::fprintf(stderr, "no %s on screen\n", name);
        std::exit(2);
    }
    return widget;
}

void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "gallery: %s did not happen\n", what);
        std::exit(2);
    }
}

TestProgress event(TestPhase phase, double dl, double ul, double ping, double jitter,
                   double progress) {
    return {phase, dl, ul, ping, jitter, progress, std::nullopt, std::nullopt};
}

// The events of a run up to `progress`, ending in a done event with these figures unless held.
QList<TestProgress> runUpTo(double progress, double dl, double ul) {
    QList<TestProgress> events;
    events << event(TestPhase::ping, 0, 0, 0.4, 0.1, 0.05);
    if (progress >= 0.1) {
        events << event(TestPhase::ping, 0, 0, 0.4, 0.1, 0.1);
        TestProgress download =
            event(TestPhase::download, dl, 0, 0.4, 0.1, std::min(progress, 0.45));
        download.loadedLatencyMs = 3.8;
        events << download;
    }
    if (progress >= 0.55) {
        TestProgress upload = event(TestPhase::upload, dl, ul, 0.4, 0.1, std::min(progress, 0.9));
        upload.loadedLatencyMs = 6.2;
        events << upload;
    }
    if (progress >= 1) {
        TestProgress done = event(TestPhase::done, dl, ul, 0.42, 0.08, 1.0);
        done.downloadGoodputMbps = dl / 1.04;
        done.uploadGoodputMbps = ul / 1.04;
        events << done;
    }
    return events;
}

void homeStates(Gallery& gallery) {
    AppHarness h;
    auto shell = h.makeShell();
    gallery.shoot(shell.get(), QStringLiteral("home-empty"));
    h.history().insert({.direction = QStringLiteral("sent"),
                        .myRole = QStringLiteral("client"),
                        .peerName = QStringLiteral("Lab Mac"),
                        .peerKind = QStringLiteral("app"),
                        .dlMbps = 412.4,
                        .ulMbps = 387.6,
                        .pingMs = 1.2,
                        .jitterMs = 0.3,
                        .networkType = QStringLiteral("wifi")});
    shell->navigation().push(new QWidget);
    shell->navigation().pop();
    gallery.shoot(shell.get(), QStringLiteral("home-last-test"));
}

void serverStates(Gallery& gallery) {
    AppHarness h;
    auto shell = h.makeShell();
    QMetaObject::invokeMethod(find<QWidget>(shell.get(), "homeServerAction"), "clicked");
    QWidget* top = shell->navigation().top();
    gallery.shoot(shell.get(), QStringLiteral("server-idle"));

    SignalFlag registered;
    h.mdns().registrationGate = &registered;
    find(top, "serverStart")->click();
    expect(waitUntil([&] { return h.server().port().has_value(); }), "listening");
    gallery.shoot(shell.get(), QStringLiteral("server-starting"));
    registered.raise();
    expect(waitUntil([&] { return h.server().state() == ServerState::running; }), "server start");
    h.mdns().registrationGate = nullptr;
    gallery.shoot(shell.get(), QStringLiteral("server-running-one-address"));
    find(shell.get(), "serverStop")->click();
    expect(waitUntil([&] { return h.server().state() == ServerState::idle; }), "server stop");

    h.lanCandidates = {QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5")};
    find(shell.get(), "serverStart")->click();
    expect(waitUntil([&] { return h.server().state() == ServerState::running; }), "second start");
    gallery.shoot(shell.get(), QStringLiteral("server-running-two-addresses"));

    // A real client run against it: who is testing, then the posted result.
    h.sameHost.reset();
    ClientController& client = h.client();
    client.select(
        {QStringLiteral("Gallery"), QString(), QStringLiteral("127.0.0.1"), *h.server().port()});
    client.runTest();
    expect(waitUntil([&] { return h.server().busyOwnerIp().has_value(); },
                     std::chrono::milliseconds(20000)),
           "busy owner");
    gallery.shoot(shell.get(), QStringLiteral("server-running-testing-now"));
    client.cancelTest();
    h.script = Script{runUpTo(1, 612.3, 498.7)};
    expect(waitUntil([&] { return client.phase() != ClientPhase::testing; }), "cancel");
    client.runTest();
    expect(waitUntil([&] { return !h.server().recentResults().isEmpty(); }), "posted result");
    gallery.shoot(shell.get(), QStringLiteral("server-running-results"));
    h.script.reset();
    find(shell.get(), "serverStop")->click();
    expect(waitUntil([&] { return h.server().state() == ServerState::idle; }), "stop");

    h.lanCandidates = {};
    find(shell.get(), "serverStart")->click();
    expect(waitUntil([&] { return h.server().state() == ServerState::running; }),
           "no-address start");
    gallery.shoot(shell.get(), QStringLiteral("server-running-no-address"));
    find(shell.get(), "serverStop")->click();
    expect(waitUntil([&] { return h.server().state() == ServerState::idle; }), "stop");

    // Running, but invisible to discovery: the screen says so and why.
    h.lanCandidates = {QStringLiteral("192.168.1.20")};
    h.mdns().registrationFailure =
        QStringLiteral("mDNS: cannot reach avahi-daemon: Daemon not running");
    find(shell.get(), "serverStart")->click();
    expect(waitUntil([&] {
               return shell->navigation().top()->findChild<QWidget*>("serverNotAnnounced") !=
                      nullptr;
           }),
           "unannounced start");
    gallery.shoot(shell.get(), QStringLiteral("server-running-not-announced"));
    h.mdns().registrationFailure.reset();
    find(shell.get(), "serverStop")->click();
    expect(waitUntil([&] { return h.server().state() == ServerState::idle; }), "stop");

    QTcpServer taken;
    expect(taken.listen(QHostAddress::AnyIPv4, 0), "port taken");
    h.serverPort = taken.serverPort();
    find(shell.get(), "serverStart")->click();
    expect(waitUntil([&] {
               return shell->navigation().top()->findChild<QWidget*>("serverError") != nullptr;
           }),
           "failed start");
    gallery.shoot(shell.get(), QStringLiteral("server-error"));
}

void discoveryStates(Gallery& gallery) {
    AppHarness h;
    auto shell = h.makeShell();
    find(shell.get(), "homeStartTest")->click();
    gallery.shoot(shell.get(), QStringLiteral("discovery-empty"));

    h.mdns().announce({tarvikService(QStringLiteral("Office Mac"), 52520),
                       tarvikService(QStringLiteral("Lab server"), 52521)});
    expect(waitUntil([&] { return h.client().discovery().servers().size() == 2; }), "browse");
    h.client().select(h.client().discovery().servers().at(1));
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("discovery-servers"));

    find(shell.get(), "discoveryEnterIp")->click();
    Gallery::settle();
    auto* dialog = shell->window()->findChild<QDialog*>(QStringLiteral("manualIpDialog"));
    expect(dialog != nullptr, "dialog");
    find<QLineEdit>(dialog, "manualHostField")->setText(QStringLiteral("192.168.1.40"));
    find<QLineEdit>(dialog, "manualPortField")->setText(QStringLiteral("70000"));
    find(dialog, "manualAdd")->click();
    gallery.shoot(dialog, QStringLiteral("manual-dialog-invalid-port"), false);

    find<QLineEdit>(dialog, "manualHostField")->setText(QStringLiteral("https://192.168.1.40"));
    find<QLineEdit>(dialog, "manualPortField")->setText(QStringLiteral("52520"));
    find(dialog, "manualAdd")->click();
    gallery.shoot(dialog, QStringLiteral("manual-dialog-other-scheme"), false);

    // Accepts the connection and never answers: the probe stays in flight for the picture.
    QTcpServer silent;
    expect(silent.listen(QHostAddress::LocalHost, 0), "silent port");
    find<QLineEdit>(dialog, "manualHostField")
        ->setText(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    find(dialog, "manualAdd")->click();
    gallery.shoot(dialog, QStringLiteral("manual-dialog-probing"), false);
    expect(!find(dialog, "manualAdd")->isEnabled(), "probe in flight");
    find(dialog, "manualCancel")->click();  // abandons it
    Gallery::settle();

    find(shell.get(), "discoveryEnterIp")->click();
    Gallery::settle();
    dialog = shell->window()->findChild<QDialog*>(QStringLiteral("manualIpDialog"));
    expect(dialog != nullptr, "dialog again");
    QTcpServer closed;
    expect(closed.listen(QHostAddress::LocalHost, 0), "closed port");
    const quint16 port = closed.serverPort();
    closed.close();
    find<QLineEdit>(dialog, "manualHostField")->setText(QStringLiteral("127.0.0.1"));
    find<QLineEdit>(dialog, "manualPortField")->setText(QString::number(port));
    find(dialog, "manualAdd")->click();
    expect(waitUntil([&] { return find(dialog, "manualAdd")->isEnabled(); }), "probe answer");
    gallery.shoot(dialog, QStringLiteral("manual-dialog-unreachable"), false);
    dialog->close();
}

// No mDNS daemon on this machine: the notice instead of the search.
void discoveryUnavailable(Gallery& gallery) {
    AppHarness h;
    h.mdns().browseFailure = QStringLiteral("mDNS: cannot reach avahi-daemon: Daemon not running");
    auto shell = h.makeShell();
    find(shell.get(), "homeStartTest")->click();
    expect(waitUntil([&] { return h.client().browseState() == BrowseState::unavailable; }),
           "browse failure");
    gallery.shoot(shell.get(), QStringLiteral("discovery-unavailable"));
}

// The keyboard focus ring, as Tab leaves it: on the home screen's Start Test button and Start
// Server entry, and on the selected server of the discovery screen.
void keyboardFocusStates(Gallery& gallery) {
    AppHarness h;
    auto shell = h.makeShell();
    QApplication::setActiveWindow(shell.get());
    expect(waitUntil([&] { return shell->isActiveWindow(); }), "active window");
    find<QWidget>(shell.get(), "homeStartTest")->setFocus(Qt::TabFocusReason);
    gallery.shoot(shell.get(), QStringLiteral("home-focus-start-test"));
    find<QWidget>(shell.get(), "homeServerAction")->setFocus(Qt::TabFocusReason);
    gallery.shoot(shell.get(), QStringLiteral("home-focus-server"));

    h.mdns().announce({tarvikService(QStringLiteral("Office Mac"), 52520),
                       tarvikService(QStringLiteral("Lab server"), 52521)});
    find(shell.get(), "homeStartTest")->click();
    expect(waitUntil([&] { return h.client().discovery().servers().size() == 2; }), "browse");
    h.client().select(h.client().discovery().servers().at(1));
    Gallery::settle();
    QWidget* top = shell->navigation().top();
    for (QWidget* entry : top->findChildren<QWidget*>(QStringLiteral("discoveryServer"))) {
        if (entry->property("selected").toBool()) {
            entry->setFocus(Qt::TabFocusReason);
        }
    }
    expect(QApplication::focusWidget() &&
               QApplication::focusWidget()->property("focusVisible").toBool(),
           "focus on the selected server");
    gallery.shoot(shell.get(), QStringLiteral("discovery-focus-selected-server"));
}

// A scripted run sends the server nothing, so the server would refuse its result ("no test to
// record") and every result picture would say so. One real download request first makes this
// device the server's latest tester, as a measured run would; no server there, nothing to do.
void openTestOnServer(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The server may share this thread: wait by running the loop, never by blocking it.
    waitUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState ||
               socket.state() == QAbstractSocket::UnconnectedState;
    });
    if (socket.state() != QAbstractSocket::ConnectedState) {
        return;
    }
    socket.write(
        "GET /api/garbage?ckSize=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Connection: close\r\n\r\n");
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&socket] { socket.readAll(); });
    waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

// Starts a run against a real server from the discovery screen; the script decides its course.
// Start Test needs a listed server: the one to test is announced first.
void startTest(AppHarness& h, AppShell& shell, const QString& name, quint16 port) {
    openTestOnServer(port);
    h.mdns().announce({testing::tarvikService(name, port)});
    find(&shell, "homeStartTest")->click();
    const auto listed = [&]() -> std::optional<DiscoveredServer> {
        for (const DiscoveredServer& server : h.client().discovery().servers()) {
            if (server.port == port) {
                return server;
            }
        }
        return std::nullopt;
    };
    expect(waitUntil([&] { return listed().has_value(); }), "announced");
    h.client().select(*listed());
    Gallery::settle();
    find(&shell, "discoveryStartTest")->click();
}

void startRun(AppHarness& h, AppShell& shell) {
    startTest(h, shell, QStringLiteral("Office Mac"), *h.server().port());
}

void liveAndResultStates(Gallery& gallery) {
    AppHarness h;
    h.sameHost = false;
    auto shell = h.makeShell();
    h.server().start();
    expect(waitUntil([&] { return h.server().state() == ServerState::running; }), "server");
    ClientController& client = h.client();

    const struct {
        const char* name;
        double progress;
    } stages[] = {{"live-ping", 0.05}, {"live-download", 0.45}, {"live-upload", 0.9}};
    for (const auto& stage : stages) {
        h.script =
            Script{runUpTo(stage.progress, 412.7, 356.2), std::chrono::milliseconds(5), true};
        startRun(h, *shell);
        expect(waitUntil([&] { return client.liveProgress() >= std::min(stage.progress, 0.9); }),
               stage.name);
        QThread::msleep(450);  // let the gauge finish its animation
        gallery.shoot(shell.get(), QString::fromLatin1(stage.name));
        find(shell.get(), "liveCancel")->click();
        shell->navigation().popToFirst();
        expect(waitUntil([&] { return client.phase() != ClientPhase::testing; }), "cancel");
    }

    // The runner's own texts, as the window words them.
    const struct {
        const char* name;
        const char* error;
        TestPhase phase;
        double progress;
    } failures[] = {
        {"live-failed-upload", "Exception: upload failed: Exception: upload returned HTTP 500",
         TestPhase::upload, 0.7},
        {"live-failed-busy", "Exception: download returned HTTP 409", TestPhase::download, 0.1},
        {"live-failed-stopped-answering", "TimeoutException: stalled", TestPhase::download, 0.3},
    };
    for (const auto& f : failures) {
        TestProgress failed = event(TestPhase::error, f.progress > 0.55 ? 412.7 : 0,
                                    f.progress > 0.55 ? 12.1 : 0, 0.4, 0.1, f.progress);
        failed.error = QString::fromLatin1(f.error);
        failed.failedPhase = f.phase;
        h.script = Script{runUpTo(std::min(f.progress, 0.6), 412.7, 12.1) << failed};
        startRun(h, *shell);
        expect(waitUntil([&] { return client.phase() == ClientPhase::error; }), f.name);
        gallery.shoot(shell.get(), QString::fromLatin1(f.name));
        shell->navigation().popToFirst();
    }

    h.script.reset();
    QTcpServer closed;
    expect(closed.listen(QHostAddress::LocalHost, 0), "closed port");
    const quint16 port = closed.serverPort();
    closed.close();
    startTest(h, *shell, QStringLiteral("Gone"), port);
    expect(waitUntil([&] { return client.phase() == ClientPhase::error; }), "info failure");
    gallery.shoot(shell.get(), QStringLiteral("live-failed-info"));
    shell->navigation().popToFirst();

    const struct {
        const char* name;
        double download;
        double upload;
        bool same;
    } results[] = {
        {"result-great", 941.2, 847.1, false},     {"result-fast", 180.4, 162.4, false},
        {"result-solid", 62.5, 56.3, false},       {"result-fine", 14.8, 13.3, false},
        {"result-struggle", 6.3, 5.7, false},      {"result-multi-gigabit", 9219.3, 10117.0, false},
        {"result-same-host", 9800.0, 8820.0, true}};
    for (const auto& r : results) {
        h.sameHost = r.same;
        h.script = Script{runUpTo(1, r.download, r.upload)};
        startRun(h, *shell);
        expect(waitUntil([&] { return shell->navigation().top()->objectName() == "resultScreen"; }),
               r.name);
        gallery.shoot(shell.get(), QString::fromLatin1(r.name));
        find(shell.get(), "resultDone")->click();
        Gallery::settle();
    }
    gallery.shoot(shell.get(), QStringLiteral("home-after-test"));
}

void settingsStates(Gallery& gallery) {
    AppHarness h;
    auto shell = h.makeShell();
    QMetaObject::invokeMethod(find<QWidget>(shell.get(), "toolSettings"), "clicked");
    gallery.shoot(shell.get(), QStringLiteral("settings-not-agreed"));
    find<QLineEdit>(shell.get(), "settingsNameField")->setText(QStringLiteral("  Den PC  "));
    find(shell.get(), "settingsSave")->click();
    gallery.shoot(shell.get(), QStringLiteral("settings-saved"));
    find<QLineEdit>(shell.get(), "settingsNameField")->setText(QString());
    find(shell.get(), "settingsSave")->click();
    gallery.shoot(shell.get(), QStringLiteral("settings-error"));
    find<QLineEdit>(shell.get(), "settingsNameField")
        ->setText(QStringLiteral("Медиасервер в гостиной на втором этаже"));
    find(shell.get(), "settingsSave")->click();
    gallery.shoot(shell.get(), QStringLiteral("settings-error-too-long"));
    // Not agreed: the notice comes with a way to agree.
    find(shell.get(), "settingsReadNotice")->click();
    Gallery::settle();
    auto* ask = shell->window()->findChild<QDialog*>(QStringLiteral("internetConsentDialog"));
    expect(ask != nullptr, "agreement dialog");
    gallery.shoot(ask, QStringLiteral("settings-agree-dialog"), false);
    find(ask, "consentAgree")->click();
    expect(waitUntil([&] { return h.settings().internetTestDisclosureAccepted(); }),
           "agreed from settings");
    gallery.shoot(shell.get(), QStringLiteral("settings-agreed"));
    find(shell.get(), "settingsReadNotice")->click();
    Gallery::settle();
    auto* notice = shell->window()->findChild<QDialog*>(QStringLiteral("internetDisclosureInfo"));
    expect(notice != nullptr, "notice dialog");
    gallery.shoot(notice, QStringLiteral("settings-notice-dialog"), false);
    notice->close();
    find(shell.get(), "settingsWithdraw")->click();
    gallery.shoot(shell.get(), QStringLiteral("settings-withdrawn"));
    QMetaObject::invokeMethod(find<QWidget>(shell.get(), "settingsLicenses"), "clicked");
    gallery.shoot(shell.get(), QStringLiteral("licenses"));
}

InternetTestProgress internetStep(InternetPhase phase, double dl, double ul, double ping,
                                  std::optional<double> jitter, double progress) {
    return {.phase = phase,
            .downloadMbps = dl,
            .uploadMbps = ul,
            .pingMs = ping,
            .jitterMs = jitter,
            .progress = progress};
}

// The events of an internet run up to `progress`, ending in `result` when there is one.
QList<InternetTestProgress> internetRunUpTo(double progress, double dl, double ul,
                                            const std::optional<InternetTestResult>& result = {}) {
    QList<InternetTestProgress> events{
        internetStep(InternetPhase::ping, 0, 0, 0, std::nullopt, std::min(progress, 0.05))};
    if (progress >= 0.1) {
        events << internetStep(InternetPhase::download, dl, 0, 14.2, 1.8, std::min(progress, 0.5));
    }
    if (progress >= 0.55) {
        events << internetStep(InternetPhase::upload, dl, ul, 14.2, 1.8, std::min(progress, 0.95));
    }
    if (result) {
        InternetTestProgress done = internetStep(InternetPhase::done, dl, ul, 14.2, 1.8, 1);
        done.result = result;
        events << done;
    }
    return events;
}

InternetTestResult internetResult(double dl, double ul, std::optional<BufferbloatGrade> grade,
                                  double bloat) {
    return {.downloadMbps = dl,
            .uploadMbps = ul,
            .pingMs = 14.2,
            .jitterMs = 1.8,
            .latency = {.idle = 14.2,
                        .download = 14.2 + bloat,
                        .upload = 14.2 + bloat / 3,
                        .bloat = bloat,
                        .worstPhase = LoadPhase::download,
                        .grade = grade},
            .edgeDownload = CfL4Info{.minRtt = 9.8, .lost = 3},
            .edgeUpload = CfL4Info{.minRtt = 10.2, .retrans = 7},
            .uploadAccounting = 0.99734,
            .elapsed = std::chrono::microseconds(31234567),
            // The trimmed mean of the loaded probes sits a little under their worse median.
            .rpm = grade ? std::optional<double>(60'000 / (14.2 + bloat * 0.8)) : std::nullopt};
}

void scrollToEnd(AppShell& shell) {
    auto* scroll =
        shell.navigation().top()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
}

void scrollToTop(AppShell& shell) {
    shell.navigation()
        .top()
        ->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)
        ->verticalScrollBar()
        ->setValue(0);
}

// LAN results with latency under load: a shallow queue that keeps calls responsive, and a deep
// one (a powerline adapter or an access point that buffers a quarter of a second).
void lanLatencyResults(Gallery& gallery) {
    AppHarness h;
    h.sameHost = false;
    auto shell = h.makeShell();
    h.server().start();
    expect(waitUntil([&] { return h.server().state() == ServerState::running; }), "server");
    const struct {
        const char* name;
        double download;
        double upload;
        LatencyUnderLoadSummary latency;
        double rpm;
    } results[] = {
        {"result-latency-good",
         612.3,
         498.7,
         {.idle = 0.9,
          .download = 4.1,
          .upload = 6.8,
          .bloat = 5.9,
          .worstPhase = LoadPhase::upload,
          .grade = BufferbloatGrade::a},
         10345},
        {"result-latency-bad",
         88.4,
         41.2,
         {.idle = 2.1,
          .download = 96.4,
          .upload = 263.0,
          .bloat = 260.9,
          .worstPhase = LoadPhase::upload,
          .grade = BufferbloatGrade::f},
         331},
    };
    for (const auto& r : results) {
        QList<TestProgress> events = runUpTo(1, r.download, r.upload);
        events.back().latency = r.latency;
        events.back().rpm = r.rpm;
        h.script = Script{events};
        startRun(h, *shell);
        expect(waitUntil([&] { return shell->navigation().top()->objectName() == "resultScreen"; }),
               r.name);
        gallery.shoot(shell.get(), QString::fromLatin1(r.name), true, [&] { scrollToEnd(*shell); });
        find(shell.get(), "resultDone")->click();
        Gallery::settle();
    }
}

void openInternet(AppShell& shell) {
    QMetaObject::invokeMethod(find<QWidget>(&shell, "toolInternet"), "clicked");
    Gallery::settle();
}

void internetTestStates(Gallery& gallery) {
    AppHarness h;
    auto shell = h.makeShell();
    h.internetScript =
        InternetScript{internetRunUpTo(0.05, 0, 0), std::chrono::milliseconds(5), true};
    openInternet(*shell);
    gallery.shoot(shell.get(), QStringLiteral("internet-notice"));
    find(shell.get(), "internetAbout")->click();
    Gallery::settle();
    auto* info = shell->findChild<QDialog*>(QStringLiteral("internetDisclosureInfo"));
    expect(info != nullptr, "information dialog");
    gallery.shoot(info, QStringLiteral("internet-info-dialog"), false);
    info->close();

    find(shell.get(), "internetAgree")->click();
    InternetController& internet = h.internet();
    expect(waitUntil([&] { return internet.uiPhase() == InternetUiPhase::running; }), "start");
    // The first probe is still out: no figure, a connecting label.
    internet.reset();
    h.internetScript = InternetScript{{internetStep(InternetPhase::ping, 0, 0, 0, std::nullopt, 0)},
                                      std::chrono::milliseconds(5),
                                      true};
    internet.run();
    expect(waitUntil([&] { return internet.uiPhase() == InternetUiPhase::running; }), "connect");
    gallery.shoot(shell.get(), QStringLiteral("internet-running-connecting"));
    const struct {
        const char* name;
        double progress;
    } stages[] = {{"internet-running-ping", 0.05},
                  {"internet-running-download", 0.4},
                  {"internet-running-upload", 0.85}};
    for (const auto& stage : stages) {
        internet.reset();
        h.internetScript = InternetScript{internetRunUpTo(stage.progress, 412.7, 87.3),
                                          std::chrono::milliseconds(5), true};
        internet.run();
        expect(waitUntil([&] { return internet.progress() >= stage.progress; }), stage.name);
        QThread::msleep(450);  // let the gauge finish its animation
        gallery.shoot(shell.get(), QString::fromLatin1(stage.name));
    }

    internet.reset();
    InternetTestProgress failed = internetStep(InternetPhase::error, 412.7, 3.1, 14.2, 1.8, 0.7);
    failed.error = QStringLiteral("upload failed: upload returned HTTP 403");
    failed.failedPhase = InternetPhase::upload;
    h.internetScript = InternetScript{internetRunUpTo(0.6, 412.7, 3.1) << failed};
    internet.run();
    expect(waitUntil([&] { return internet.uiPhase() == InternetUiPhase::error; }), "failure");
    gallery.shoot(shell.get(), QStringLiteral("internet-failed-upload"));
    // Each kind of failure a person meets away from a good connection, as the runner reports it.
    const struct {
        const char* name;
        const char* error;
        InternetPhase phase;
    } failures[] = {
        {"internet-failed-offline",
         "Failed host lookup: 'speed.cloudflare.com' Name or service not known errno = -2",
         InternetPhase::ping},
        {"internet-failed-timeout", "TimeoutException after 8000 ms: the request did not finish",
         InternetPhase::ping},
        {"internet-failed-certificate",
         "download failed: Handshake error: SSL certificate problem: self-signed certificate",
         InternetPhase::download},
        {"internet-failed-stalled", "stalled", InternetPhase::download},
    };
    for (const auto& f : failures) {
        internet.reset();
        InternetTestProgress event = internetStep(InternetPhase::error, 0, 0, 0, std::nullopt, 0);
        event.error = QString::fromUtf8(f.error);
        event.failedPhase = f.phase;
        h.internetScript = InternetScript{{event}};
        internet.run();
        expect(waitUntil([&] { return internet.uiPhase() == InternetUiPhase::error; }), f.name);
        QThread::msleep(InternetTestScreen::kMinimumRunningMs + 100);
        gallery.shoot(shell.get(), QString::fromLatin1(f.name));
    }
    // Cleared while the screen stays: the idle view, which a new screen shows for one frame.
    internet.reset();
    gallery.shoot(shell.get(), QStringLiteral("internet-idle"));
}

// Runs an internet test to `result` from the home screen and waits for the result screen.
void internetResultFor(AppHarness& h, AppShell& shell, const InternetTestResult& result,
                       bool complete = true) {
    h.internetScript =
        InternetScript{internetRunUpTo(1, result.downloadMbps, result.uploadMbps, result)};
    openInternet(shell);
    expect(waitUntil([&] {
               return shell.navigation().top()->objectName() == "internetResultScreen" &&
                      (!complete || !h.internet().comparing());
           }),
           "internet result");
}

void internetResultStates(Gallery& gallery) {
    AppHarness h;
    h.settings().acceptInternetTestDisclosure();
    auto shell = h.makeShell();
    const struct {
        const char* name;
        InternetTestResult result;
        std::optional<double> lan;
        const char* type;
    } verdicts[] = {
        {"internet-result-internet-limited", internetResult(94.2, 18.6, BufferbloatGrade::a, 12.0),
         612.0, "ethernet"},
        {"internet-result-lan-limited", internetResult(480.3, 402.1, BufferbloatGrade::c, 71.5),
         212.4, "wifi"},
        {"internet-result-balanced", internetResult(310.8, 95.4, BufferbloatGrade::f, 248.0), 350.2,
         "ethernet"},
        {"internet-result-unknown", internetResult(412.7, 87.3, BufferbloatGrade::b, 45.6),
         std::nullopt, "ethernet"},
    };
    int network = 0;
    for (const auto& v : verdicts) {
        const QString key = QStringLiteral("10.0.%1.0/24").arg(++network);
        h.internetNetworkId = key;
        h.internetNetworkType = QString::fromLatin1(v.type);
        if (v.lan) {
            h.history().insert({.direction = QStringLiteral("sent"),
                                .myRole = QStringLiteral("client"),
                                .peerName = QStringLiteral("Lab Mac"),
                                .peerKind = QStringLiteral("app"),
                                .dlMbps = *v.lan,
                                .ulMbps = *v.lan * 0.9,
                                .pingMs = 1.2,
                                .jitterMs = 0.3,
                                .networkType = QString::fromLatin1(v.type),
                                .networkId = key});
        }
        internetResultFor(h, *shell, v.result);
        gallery.shoot(shell.get(), QString::fromLatin1(v.name));
        gallery.shoot(shell.get(), QString::fromLatin1(v.name) + QStringLiteral("-end"), true,
                      [&] { scrollToEnd(*shell); });
        find(shell.get(), "internetDone")->click();
        Gallery::settle();
    }

    SignalFlag trace;
    h.traceGate = &trace;
    internetResultFor(h, *shell, internetResult(412.7, 87.3, BufferbloatGrade::b, 45.6), false);
    gallery.shoot(shell.get(), QStringLiteral("internet-result-comparing"));
    trace.raise();
    expect(waitUntil([&] { return !h.internet().comparing(); }), "comparison");
    h.traceGate = nullptr;
    QMetaObject::invokeMethod(find<QWidget>(shell.get(), "detailsToggle"), "clicked");
    gallery.shoot(shell.get(), QStringLiteral("internet-result-details-expanded"), true,
                  [&] { scrollToEnd(*shell); });
    find(shell.get(), "internetDone")->click();
    Gallery::settle();

    h.internetTrace.reset();
    InternetTestResult bare = internetResult(55.0, 9.8, std::nullopt, 0);
    bare.jitterMs.reset();
    bare.latency = {.idle = 14.2};
    bare.edgeDownload.reset();
    bare.edgeUpload.reset();
    bare.uploadAccounting.reset();
    internetResultFor(h, *shell, bare);
    gallery.shoot(shell.get(), QStringLiteral("internet-result-no-trace"));
    gallery.shoot(shell.get(), QStringLiteral("internet-result-no-trace-end"), true,
                  [&] { scrollToEnd(*shell); });
    find(shell.get(), "internetDone")->click();
    Gallery::settle();

    h.settings().revokeInternetTestDisclosure();
    requestInternetTestConsent(shell.get(), h.settings());
    Gallery::settle();
    auto* consent = shell->findChild<QDialog*>(QStringLiteral("internetConsentDialog"));
    expect(consent != nullptr, "consent dialog");
    gallery.shoot(consent, QStringLiteral("internet-consent-dialog"), false);
    find(consent, "consentDecline")->click();
    Gallery::settle();
}

// A history of three peers (one of them this device) and a week of internet results, written
// at chosen times through a second connection to the harness's file.
void fillHistory(AppHarness& h) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 at = now;
    HistoryStore writer(h.historyPath(), [&at] { return at; });
    const auto lan = [&](const char* peer, const char* kind, const char* direction, double dl,
                         double ul, double ping, bool same, qint64 minutesAgo) {
        at = now - minutesAgo * 60'000;
        writer.insert({.direction = QString::fromLatin1(direction),
                       .myRole = QString::fromLatin1(direction) == QLatin1String("sent")
                                     ? QStringLiteral("client")
                                     : QStringLiteral("server"),
                       .peerName = QString::fromLatin1(peer),
                       .peerKind = QString::fromLatin1(kind),
                       .dlMbps = dl,
                       .ulMbps = ul,
                       .pingMs = ping,
                       .jitterMs = 0.3,
                       .networkType = QStringLiteral("wifi"),
                       .networkId = QStringLiteral("192.168.1.0/24"),
                       .sameHost = same});
    };
    lan("Tarvik on linux", "app", "sent", 9412.6, 8977.1, 0.1, true, 4 * 24 * 60);
    lan("Lab Mac", "app", "sent", 402.3, 351.8, 1.8, true, 3 * 24 * 60);
    lan("Lab Mac", "app", "sent", 455.0, 398.2, 1.6, false, 2 * 24 * 60);
    lan("Lab Mac", "app", "received", 388.9, 362.4, 2.1, false, 26 * 60);
    lan("Lab Mac", "app", "sent", 612.4, 540.9, 1.2, false, 5 * 60);
    lan("Lab Mac", "app", "sent", 497.1, 455.6, 1.4, false, 40);
    lan("Phone browser", "browser", "received", 186.2, 94.7, 6.3, false, 3 * 60);
    lan("Phone browser", "browser", "received", 211.8, 102.5, 5.1, false, 12);
    lan("Lab Mac", "app", "sent", 541.7, 488.3, 1.3, false, 5);
    const char* grades[] = {"B", "A", "C", "B", "B", "A", "D", "B"};
    for (int day = 7; day >= 0; --day) {
        at = now - (day * 24 * 60 + 90) * 60'000;
        writer.insertInternet({.dlMbps = 180.0 + 25.0 * ((day * 5) % 7),
                               .ulMbps = 38.0 + 3.0 * (day % 4),
                               .pingMs = 14.2 + day,
                               .jitterMs = 1.8,
                               .bloatMs = 40.0,
                               .grade = QString::fromLatin1(grades[day]),
                               .networkType = QStringLiteral("wifi"),
                               .networkId = QStringLiteral("192.168.1.0/24")});
    }
}

// Opens the history and, unless the first frame is wanted, waits until it has been read.
void openHistory(AppShell& shell, bool waitForTheRead = true) {
    QMetaObject::invokeMethod(find<QWidget>(&shell, "toolHistory"), "clicked");
    if (waitForTheRead) {
        expect(waitUntil([&] {
                   auto* screen = qobject_cast<HistoryScreen*>(shell.navigation().top());
                   return screen != nullptr && !screen->reading() && screen->listComplete();
               }),
               "history read");
    }
}

// Peers told apart by who they are: two machines at one default name, a NAS renamed after two
// tests, two browsers on one page name.
void peerIdentityHistory(Gallery& gallery) {
    AppHarness h;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 at = now;
    HistoryStore writer(h.historyPath(), [&at] { return at; });
    const auto row = [&](const char* peer, const char* kind, const char* id, const char* address,
                         double dl, qint64 minutesAgo) {
        at = now - minutesAgo * 60'000;
        writer.insert({.direction = QStringLiteral("received"),
                       .myRole = QStringLiteral("server"),
                       .peerName = QString::fromUtf8(peer),
                       .peerKind = QString::fromLatin1(kind),
                       .dlMbps = dl,
                       .ulMbps = dl * 0.9,
                       .pingMs = 1.4,
                       .jitterMs = 0.2,
                       .networkType = QStringLiteral("ethernet"),
                       .networkId = QStringLiteral("192.168.1.0/24"),
                       .peerId = id ? std::optional(QString::fromLatin1(id)) : std::nullopt,
                       .peerAddress = QString::fromLatin1(address)});
    };
    const char* nas = "0b7e2a4c-5d61-4f3e-9a8b-1c2d3e4f5a6b";
    row("Tarvik on nas", "app", nas, "192.168.1.20", 912.4, 3 * 24 * 60);
    row("Tarvik on nas", "app", nas, "192.168.1.20", 934.0, 2 * 24 * 60);
    row("Office NAS", "app", nas, "192.168.1.20", 941.2, 30);
    row("Tarvik on linux", "app", "5f1c9d2e-8a7b-4c6d-b5e4-3f2a1b0c9d8e", "192.168.1.31", 488.1,
        5 * 60);
    row("Tarvik on linux", "app", "a3e8f1d2-6b5c-4a79-8e0d-2c1b4f3e5d6a", "192.168.1.42", 302.7,
        4 * 60);
    row("Browser on Linux", "browser", nullptr, "192.168.1.23", 211.8, 2 * 60);
    row("Browser on Linux", "browser", nullptr, "192.168.1.57", 186.2, 12);
    auto shell = h.makeShell();
    openHistory(*shell);
    expect(
        shell->navigation().top()->findChildren<QWidget*>(QStringLiteral("peerCard")).size() == 5,
        "five peer cards");
    gallery.shoot(shell.get(), QStringLiteral("history-peers-by-device"));
    gallery.shoot(shell.get(), QStringLiteral("history-peers-by-device-end"), true,
                  [&] { scrollToEnd(*shell); });
}

void historyStates(Gallery& gallery) {
    // The export writes into HOME/Downloads: a temporary home, never the user's.
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QDir(home.path()).mkpath(QStringLiteral("Downloads"));

    AppHarness h;
    auto shell = h.makeShell();
    openHistory(*shell);
    gallery.shoot(shell.get(), QStringLiteral("history-empty"));
    shell->navigation().popToFirst();
    Gallery::settle();

    fillHistory(h);
    // The first frame, before the store has been read.
    for (const QSize& size : kSizes) {
        shell->resize(size);
        Gallery::settle();
        openHistory(*shell, false);
        gallery.shootNow(shell.get(), QStringLiteral("history-loading"), size);
        shell->navigation().popToFirst();
        Gallery::settle();
    }

    openHistory(*shell);
    gallery.shoot(shell.get(), QStringLiteral("history-list"));
    gallery.shoot(shell.get(), QStringLiteral("history-list-end"), true,
                  [&] { scrollToEnd(*shell); });
    for (const QSize& size : kSizes) {
        shell->resize(size);
        Gallery::settle();
        scrollToTop(*shell);
        qDeleteAll(shell->findChildren<SnackBar*>());  // the message of the previous size
        find(shell.get(), "historyExport")->click();
        gallery.shootNow(shell.get(), QStringLiteral("history-exporting"), size);
        Gallery::settle();
        gallery.shootNow(shell.get(), QStringLiteral("history-message-saved"), size);
    }
    qunsetenv("HOME");  // no folder to write to: the clipboard
    find(shell.get(), "historyExport")->click();
    gallery.shoot(shell.get(), QStringLiteral("history-message-copied"));

    shell->navigation().popToFirst();
    Gallery::settle();
    openHistory(*shell);
    Gallery::settle();
    QWidget* screen = shell->navigation().top();
    find(screen, "historySchedule");
    QList<QWidget*> cards = screen->findChildren<QWidget*>(QStringLiteral("peerCard"));
    expect(!cards.isEmpty(), "peer cards");
    find(cards.front(), "peerExpand")->click();
    expect(waitUntil([&] { return qobject_cast<PeerCard*>(cards.front())->rowsComplete(); }),
           "peer rows");
    gallery.shoot(shell.get(), QStringLiteral("history-expanded"), true, [&] {
        auto* scroll = screen->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        scroll->ensureWidgetVisible(cards.front(), 0, 0);
    });
    find(screen, "internetExpand")->click();
    gallery.shoot(shell.get(), QStringLiteral("history-internet-expanded"), true,
                  [&] { scrollToTop(*shell); });
    shell.reset();
    qputenv("HOME", savedHome);
}

// Replaces the field's text as the user's typing would, edit signal included.
void type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

// What the shell hands the schedule screen, on the harness's services.
ScheduleScreen::Sources scheduleSources(AppHarness& h) {
    return {
        .requestConsent =
            [&h](QWidget* context) { return requestInternetTestConsent(context, h.settings()); },
        .settings = &h.settings(),
        .client = &h.client()};
}

// The schedule screen: set-up states from the home tile, then LAN sessions on the harness's
// scripted monitor, on a screen that reads the script's clock.
void scheduleStates(Gallery& gallery) {
    AppHarness h;
    auto shell = h.makeShell();
    QMetaObject::invokeMethod(find<QWidget>(shell.get(), "toolMonitoring"), "clicked");
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("schedule-idle-internet"));
    gallery.shoot(shell.get(), QStringLiteral("schedule-idle-internet-end"), true,
                  [&] { scrollToEnd(*shell); });

    find(shell.get(), "monitorStart")->click();
    Gallery::settle();
    auto* consent = shell->findChild<QDialog*>(QStringLiteral("internetConsentDialog"));
    expect(consent != nullptr, "schedule consent dialog");
    find(consent, "consentDecline")->click();
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("schedule-not-started"), true,
                  [&] { scrollToEnd(*shell); });

    find<QWidget>(shell.get(), "monitorTargetLan")->findChild<QAbstractButton*>()->click();
    Gallery::settle();
    type(find<QLineEdit>(shell.get(), "monitorPortEdit"), QString());
    find(shell.get(), "monitorStart")->click();
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("schedule-idle-lan-errors"), true,
                  [&] { scrollToTop(*shell); });
    shell->navigation().popToFirst();
    Gallery::settle();

    const auto session = [&](const QList<MonitorSample>& samples) {
        h.monitorController().stop();  // the last picture's session runs on without its screen
        auto* screen = new ScheduleScreen({shell->navigation(), *shell}, h.monitorController(),
                                          scheduleSources(h), h.monitor.clock());
        shell->navigation().push(screen);
        Gallery::settle();
        find<QWidget>(screen, "monitorTargetLan")->findChild<QAbstractButton*>()->click();
        Gallery::settle();
        type(find<QLineEdit>(shell->navigation().top(), "monitorAddressEdit"),
             QStringLiteral("192.168.1.20"));
        h.monitor.queue() = samples;
        find(shell->navigation().top(), "monitorStart")->click();
        expect(waitUntil([&] {
                   const auto& snapshot = h.monitorController().snapshot();
                   return snapshot && snapshot->samples.size() == samples.size();
               }),
               "schedule session");
        Gallery::settle();
    };
    const auto run = [](double dl, double ul, double ping) {
        return ScriptedMonitor::measured(dl, ul, ping);
    };
    session({run(412.4, 96.1, 1.3), run(398.7, 94.8, 1.5), run(421.9, 97.2, 1.2)});
    gallery.shoot(shell.get(), QStringLiteral("schedule-running-baseline"));
    gallery.shoot(shell.get(), QStringLiteral("schedule-running-baseline-end"), true,
                  [&] { scrollToEnd(*shell); });
    shell->navigation().popToFirst();
    Gallery::settle();

    session({run(412.4, 96.1, 1.3), run(398.7, 94.8, 1.5), run(421.9, 97.2, 1.2),
             run(405.3, 95.0, 1.4), run(417.8, 96.6, 1.3), run(402.0, 95.5, 1.6),
             run(181.2, 90.3, 2.8), run(176.5, 88.9, 3.1), run(169.8, 87.4, 2.9)});
    gallery.shoot(shell.get(), QStringLiteral("schedule-running-alert"), true,
                  [&] { scrollToEnd(*shell); });
    shell->navigation().popToFirst();
    Gallery::settle();

    const QString refused = QStringLiteral(
        "Could not reach 192.168.1.20:52520. Check that Tarvik's server is running there.");
    session({run(412.4, 96.1, 1.3), run(398.7, 94.8, 1.5), run(421.9, 97.2, 1.2),
             run(405.3, 95.0, 1.4), ScriptedMonitor::failed(refused),
             ScriptedMonitor::failed(refused)});
    gallery.shoot(shell.get(), QStringLiteral("schedule-failures"), true,
                  [&] { scrollToEnd(*shell); });
    find(shell->navigation().top(), "monitorStop")->click();
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("schedule-stopped"), true,
                  [&] { scrollToEnd(*shell); });
    shell->navigation().popToFirst();
    Gallery::settle();
}
// A LAN session as a person who left it running sees it, at the top of the screen without
// scrolling: the first run under way, a baseline being built (waiting for the next run), an
// alert raised, and the session stopped after a failure. The waits between runs hold once the
// stage's runs are done, so each picture shows the screen between two runs.
void scheduleSessionStates(Gallery& gallery) {
    AppHarness h;
    auto holdAfter = std::make_shared<int>(1);  // the wait after this many runs holds
    MonitorControllerOptions options = h.monitor.options();
    // As the app root has it: alerts also go to the desktop's (recording) notification service.
    options.alerter = std::make_shared<DesktopMonitorAlerter>(h.notifications());
    options.timing.delay = [&h, holdAfter, scripted = options.timing.delay](
                               std::chrono::milliseconds interval) -> QCoro::Task<> {
        while (h.monitor.runsStarted() >= *holdAfter) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        co_await scripted(interval);
    };
    h.app().provide<MonitorController>(
        [options] { return std::make_unique<MonitorController>(options); });
    auto shell = h.makeShell();
    auto* screen = new ScheduleScreen({shell->navigation(), *shell}, h.monitorController(),
                                      scheduleSources(h), h.monitor.clock());
    shell->navigation().push(screen);
    Gallery::settle();
    find<QWidget>(screen, "monitorTargetLan")->findChild<QAbstractButton*>()->click();
    Gallery::settle();
    type(find<QLineEdit>(screen, "monitorAddressEdit"), QStringLiteral("192.168.1.20"));
    const auto top = [&] { scrollToTop(*shell); };
    const auto runs = [&](int count) {
        expect(waitUntil([&] {
                   const auto& snapshot = h.monitorController().snapshot();
                   return snapshot && snapshot->samples.size() == count;
               }),
               "schedule session runs");
        Gallery::settle();
    };
    // The server gives its own name with every answered run, as a real one does.
    const auto run = [](double dl, double ul, double ping) {
        MonitorSample sample = ScriptedMonitor::measured(dl, ul, ping);
        sample.peerName = QStringLiteral("Office NAS");
        return sample;
    };

    find(screen, "monitorStart")->click();  // nothing queued: the first run holds
    expect(waitUntil([&] { return h.monitor.runsStarted() == 1; }), "first run");
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("schedule-session-first-run"), true, top);

    *holdAfter = 3;
    h.monitor.queue() << run(412.4, 96.1, 1.3) << run(398.7, 94.8, 1.5) << run(421.9, 97.2, 1.2);
    runs(3);
    gallery.shoot(shell.get(), QStringLiteral("schedule-session-baseline"), true, top);

    *holdAfter = 8;
    h.monitor.queue() << run(405.3, 95.0, 1.4) << run(417.8, 96.6, 1.3) << run(181.2, 90.3, 2.8)
                      << run(176.5, 88.9, 3.1) << run(169.8, 87.4, 2.9);
    runs(8);
    gallery.shoot(shell.get(), QStringLiteral("schedule-session-alert"), true, top);

    // The server stops answering: two failed runs make an outage, on the screen and, left
    // running, on the home screen's tile; a run that measures again ends it.
    const MonitorSample refused = ScriptedMonitor::failed(QStringLiteral(
        "Could not reach 192.168.1.20:52520. Check that Tarvik's server is running there and "
        "that nothing on the way blocks port 52520."));
    *holdAfter = 10;
    h.monitor.queue() << refused << refused;
    runs(10);
    gallery.shoot(shell.get(), QStringLiteral("schedule-session-outage"), true, top);
    shell->navigation().popToFirst();
    gallery.shoot(shell.get(), QStringLiteral("home-monitoring-outage"));
    *holdAfter = 11;
    h.monitor.queue() << run(409.6, 95.8, 1.4);
    runs(11);
    gallery.shoot(shell.get(), QStringLiteral("home-monitoring-watching"));
    // Back to the session, on a screen that reads the script's clock.
    shell->navigation().push(new ScheduleScreen({shell->navigation(), *shell},
                                                h.monitorController(), scheduleSources(h),
                                                h.monitor.clock()));
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("schedule-session-recovered"), true, top);

    *holdAfter = 12;
    h.monitor.queue() << refused;
    runs(12);
    find(shell->navigation().top(), "monitorStop")->click();
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("schedule-session-stopped"), true, top);
    *holdAfter = 1000;  // the held wait of the stopped session ends, before the harness goes
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    shell->navigation().popToFirst();
    Gallery::settle();
}

// A small office network, scripted: nothing is probed for real.
void fillScanNetwork(AppHarness& h) {
    ScanWorld& world = h.scanWorld;
    world.clear();
    world.setHost(QStringLiteral("192.168.1.1"), ProbeOutcome::refused, {80, 443});
    world.setReverseName(QStringLiteral("192.168.1.1"), QStringLiteral("router.lan."));
    world.setHost(QStringLiteral("192.168.1.5"), ProbeOutcome::refused, {443});
    world.setHost(QStringLiteral("192.168.1.12"), ProbeOutcome::refused, {80, 443});
    world.setHost(QStringLiteral("192.168.1.23"), ProbeOutcome::refused, {22, 80, 445});
    world.setReverseName(QStringLiteral("192.168.1.23"), QStringLiteral("nas.lan."));
    world.setHost(QStringLiteral("192.168.1.30"), ProbeOutcome::refused, {52520});
    world.setHost(QStringLiteral("192.168.1.41"), ProbeOutcome::refused);
    // What the neighbour table knows: makers from the registry, a randomised address, and a
    // device that answered address resolution only.
    world.setNeighbour(QStringLiteral("192.168.1.1"), QStringLiteral("00:1a:2b:4e:00:01"));
    world.setNeighbour(QStringLiteral("192.168.1.12"), QStringLiteral("3c:22:fb:9a:10:12"));
    world.setNeighbour(QStringLiteral("192.168.1.23"), QStringLiteral("00:1a:2b:60:22:23"));
    world.setNeighbour(QStringLiteral("192.168.1.30"), QStringLiteral("3c:22:fb:07:aa:30"));
    world.setNeighbour(QStringLiteral("192.168.1.41"), QStringLiteral("da:a1:19:6b:c4:41"));
    world.setNeighbour(QStringLiteral("192.168.1.77"), QStringLiteral("00:90:4c:12:34:77"));
    const auto at = [](const char* ip) {
        return QList<MdnsAddress>{{QString::fromLatin1(ip), false}};
    };
    h.mdnsNames = {
        {QStringLiteral("_googlecast._tcp"),
         {found(QStringLiteral("Living Room TV"), 8009, at("192.168.1.5"))}},
        {QStringLiteral("_airplay._tcp"),
         {found(QStringLiteral("Kitchen speaker"), 7000, at("192.168.1.60"))}},
        {QStringLiteral("_ipp._tcp"),
         {found(QStringLiteral("Office Printer"), 631, at("192.168.1.12"))}},
    };
}

void openDevices(AppShell& shell) {
    QMetaObject::invokeMethod(find<QWidget>(&shell, "toolDevices"), "clicked");
}

// Starts a new scan from the screen's refresh button and waits for its end.
void rescanToEnd(AppHarness& h, AppShell& shell) {
    find(&shell, "devicesRescanButton")->click();
    expect(waitUntil([&] { return !h.deviceScan().scanning(); }), "scan end");
    Gallery::settle();
}

void announceOfficeMac(AppHarness& h) {
    h.mdns().announce(
        {tarvikService(QStringLiteral("Office Mac"), 52520, QStringLiteral("192.168.1.30"))});
}

// This machine on Wi-Fi and on an office /23 by Ethernet: the choice of network, then the scan
// of the second, with the first network's Tarvik server listed apart.
void twoNetworks(AppHarness& h, AppShell& shell, Gallery& gallery) {
    fillScanNetwork(h);
    h.nameBrowseFails = false;
    h.scanOtherNetworks = {{QStringLiteral("eth0"), QStringLiteral("10.0.5.7"),
                            *ScanSubnet::fromCidr(QStringLiteral("10.0.4.0/23"))}};
    ScanWorld& world = h.scanWorld;
    world.setHost(QStringLiteral("10.0.4.1"), ProbeOutcome::refused, {80, 443});
    world.setReverseName(QStringLiteral("10.0.4.1"), QStringLiteral("gateway.office."));
    world.setNeighbour(QStringLiteral("10.0.4.1"), QStringLiteral("00:1a:2b:4e:10:01"));
    world.setHost(QStringLiteral("10.0.5.40"), ProbeOutcome::refused, {22});
    world.setReverseName(QStringLiteral("10.0.5.40"), QStringLiteral("build-server.office."));
    world.setNeighbour(QStringLiteral("10.0.5.40"), QStringLiteral("3c:22:fb:01:02:40"));
    rescanToEnd(h, shell);
    scrollToTop(shell);
    gallery.shoot(&shell, QStringLiteral("devices-network-choice"));

    auto* choice = find<QComboBox>(&shell, "devicesNetworkChoice");
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    expect(waitUntil([&] { return !h.deviceScan().scanning(); }), "scan end");
    Gallery::settle();
    scrollToTop(shell);
    gallery.shoot(&shell, QStringLiteral("devices-other-network"));
    gallery.shoot(&shell, QStringLiteral("devices-other-network-end"), true,
                  [&] { scrollToEnd(shell); });
    h.scanOtherNetworks.clear();
}

void devicesStates(Gallery& gallery) {
    AppHarness h;
    announceOfficeMac(h);
    fillScanNetwork(h);
    auto shell = h.makeShell();
    // The first frame, before the scan has its first snapshot.
    for (const QSize& size : kSizes) {
        shell->resize(size);
        Gallery::settle();
        openDevices(*shell);
        gallery.shootNow(shell.get(), QStringLiteral("devices-working-out"), size);
        shell->navigation().popToFirst();
        Gallery::settle();
    }

    h.scanWorld.sweepLimit = 600;
    h.scanWorld.holdNames = true;
    const int before = h.scanWorld.probes;
    openDevices(*shell);
    expect(waitUntil([&] { return h.scanWorld.probes >= before + 600 + 64; }), "sweep held");
    gallery.shoot(shell.get(), QStringLiteral("devices-sweeping"));
    h.scanWorld.sweepLimit = -1;
    expect(waitUntil([&] {
               const auto& p = h.deviceScan().progress();
               return p && p->phase == ScanPhase::resolving;
           }),
           "resolving");
    gallery.shoot(shell.get(), QStringLiteral("devices-resolving"));
    h.scanWorld.holdNames = false;
    expect(waitUntil([&] { return !h.deviceScan().scanning(); }), "done");
    gallery.shoot(shell.get(), QStringLiteral("devices-done"));
    gallery.shoot(shell.get(), QStringLiteral("devices-done-end"), true,
                  [&] { scrollToEnd(*shell); });
    twoNetworks(h, *shell, gallery);

    const struct {
        const char* name;
        std::function<void()> world;
    } outcomes[] = {
        {"devices-nothing-else",
         [&] {
             h.scanWorld.clear();
             h.mdnsNames.clear();
             h.mdns().announce({});
         }},
        {"devices-no-lan-address", [&] { h.scanLocalIp.reset(); }},
        {"devices-permission-denied",
         [&] {
             h.scanLocalIp = QStringLiteral("192.168.1.20");
             h.scanWorld.setSilence(ProbeOutcome::permissionDenied);
         }},
        {"devices-partially-blocked",
         [&] {
             h.scanWorld.setHost(QStringLiteral("192.168.1.1"), ProbeOutcome::refused, {80, 443});
             h.scanWorld.setHost(QStringLiteral("192.168.1.23"), ProbeOutcome::refused, {22});
             announceOfficeMac(h);
         }},
        {"devices-names-limited",
         [&] {
             fillScanNetwork(h);
             h.nameBrowseFails = true;
         }},
        {"devices-makers-unavailable",
         [&] {
             h.nameBrowseFails = false;
             h.scanWorld.setMakersCsv(QString());
         }},
    };
    for (const auto& outcome : outcomes) {
        outcome.world();
        rescanToEnd(h, *shell);
        scrollToTop(*shell);
        gallery.shoot(shell.get(), QString::fromLatin1(outcome.name));
    }
}

}  // namespace

// The ping monitor on scripted sessions: nothing is probed, the default host included. ICMP echo
// can be sent here, so it is the default.
void pingStates(Gallery& gallery) {
    AppHarness h;
    QList<PingProbeResult> answers;
    h.app().provide<PingMonitorController>([&h, &answers] {
        return std::make_unique<PingMonitorController>(PingMonitorController::Options{
            .engineThread = &h.app().engineThread(),
            .settings = [&answers] { return scriptedPingSettings(answers); },
            .icmpAccess =
                [] {
                    return IcmpAccess{IcmpSocketKind::datagram, {}};
                }});
    });
    PingMonitorController& controller = h.app().get<PingMonitorController>();
    auto shell = h.makeShell();
    shell->open(Destination::pingMonitor);
    Gallery::settle();
    QWidget* screen = shell->navigation().top();
    gallery.shoot(shell.get(), QStringLiteral("ping-idle"));

    const auto setField = [screen](const char* key, const QString& text) {
        find<QWidget>(screen, key)->findChild<QLineEdit*>()->setText(text);
    };
    const auto choose = [&](PingMethod method) {
        find(shell->navigation().top(),
             method == PingMethod::icmpEcho ? "pingMethodIcmp" : "pingMethodTcp")
            ->click();
        Gallery::settle();
    };
    choose(PingMethod::tcpConnect);
    gallery.shoot(shell.get(), QStringLiteral("ping-idle-tcp"));
    setField("pingHostField", QStringLiteral("https://router.lan/status"));
    setField("pingPortField", QStringLiteral("0"));
    find(screen, "pingStartButton")->click();
    gallery.shoot(shell.get(), QStringLiteral("ping-field-errors"));

    const auto run = [&](const QString& host, QList<PingProbeResult> script, PingMethod method) {
        if (controller.isRunning()) {
            find(shell->navigation().top(), "pingStartButton")->click();
            Gallery::settle();
        }
        answers = std::move(script);
        choose(method);
        setField("pingHostField", host);
        if (method == PingMethod::tcpConnect) {
            setField("pingPortField", QStringLiteral("22"));
        }
        find(shell->navigation().top(), "pingStartButton")->click();
        const auto count = answers.size();
        expect(waitUntil([&] {
                   return controller.snapshot() && controller.snapshot()->attempts == count;
               }),
               "the scripted ping session");
        Gallery::settle();
    };
    const QString host = QStringLiteral("127.0.0.1");
    run(host, pingAnswers(64, PingOutcome::echoReply, 3.2), PingMethod::icmpEcho);
    gallery.shoot(shell.get(), QStringLiteral("ping-running-icmp"), true,
                  [&] { scrollToTop(*shell); });
    gallery.shoot(shell.get(), QStringLiteral("ping-running-icmp-end"), true,
                  [&] { scrollToEnd(*shell); });

    run(host, pingAnswers(64, PingOutcome::connected, 3.2), PingMethod::tcpConnect);
    gallery.shoot(shell.get(), QStringLiteral("ping-running-answered"), true,
                  [&] { scrollToTop(*shell); });
    gallery.shoot(shell.get(), QStringLiteral("ping-running-answered-end"), true,
                  [&] { scrollToEnd(*shell); });

    QList<PingProbeResult> lossy = pingAnswers(40, PingOutcome::echoReply, 18.0);
    for (const int at : {7, 21, 22, 33}) {
        lossy[at] = PingProbeResult{PingOutcome::timeout, {}};
    }
    lossy[28] = PingProbeResult{PingOutcome::unreachable, {}};
    run(host, lossy, PingMethod::icmpEcho);
    gallery.shoot(shell.get(), QStringLiteral("ping-running-losses"), true,
                  [&] { scrollToTop(*shell); });
    gallery.shoot(shell.get(), QStringLiteral("ping-running-losses-end"), true,
                  [&] { scrollToEnd(*shell); });

    run(host, pingAnswers(6, PingOutcome::timeout), PingMethod::icmpEcho);
    gallery.shoot(shell.get(), QStringLiteral("ping-running-all-lost"), true,
                  [&] { scrollToTop(*shell); });

    // The session's outages under the strip: 12 s without an answer that ended, and one that
    // still lasts.
    run(host,
        pingAnswers(20, PingOutcome::echoReply, 9.0) + pingAnswers(12, PingOutcome::timeout) +
            pingAnswers(15, PingOutcome::echoReply, 9.5) + pingAnswers(5, PingOutcome::timeout),
        PingMethod::icmpEcho);
    gallery.shoot(shell.get(), QStringLiteral("ping-outages"), true, [&] { scrollToTop(*shell); });
    gallery.shoot(shell.get(), QStringLiteral("ping-outages-end"), true,
                  [&] { scrollToEnd(*shell); });

    run(QStringLiteral("nonexistent.invalid"), pingAnswers(3, PingOutcome::dnsFailure),
        PingMethod::icmpEcho);
    gallery.shoot(shell.get(), QStringLiteral("ping-dns-failure"), true,
                  [&] { scrollToTop(*shell); });

    run(host, pingAnswers(12, PingOutcome::refused, 0.4), PingMethod::tcpConnect);
    find(shell->navigation().top(), "pingStartButton")->click();
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("ping-stopped"), true, [&] { scrollToTop(*shell); });
}

// Four hosts watched at once, each started on its own: the rows, the shared chart, and an outage
// of one host in the list (nothing is probed; every session plays its own script).
void pingHostsStates(Gallery& gallery) {
    AppHarness h;
    QList<PingProbeResult> answers;
    h.app().provide<PingMonitorController>([&h, &answers] {
        return std::make_unique<PingMonitorController>(PingMonitorController::Options{
            .engineThread = &h.app().engineThread(),
            .settings = [&answers] { return scriptedPingSettings(answers); },
            .icmpAccess =
                [] {
                    return IcmpAccess{IcmpSocketKind::datagram, {}};
                }});
    });
    auto shell = h.makeShell();
    shell->open(Destination::pingMonitor);
    Gallery::settle();
    const auto screen = [&shell] { return shell->navigation().top(); };
    for (int i = 0; i < 3; ++i) {
        find(screen(), "pingAddHostButton")->click();
        Gallery::settle();
    }
    gallery.shoot(shell.get(), QStringLiteral("ping-hosts-idle"), true,
                  [&] { scrollToTop(*shell); });

    QList<PingProbeResult> cut = pingAnswers(24, PingOutcome::echoReply, 21.0) +
                                 pingAnswers(9, PingOutcome::timeout) +
                                 pingAnswers(12, PingOutcome::echoReply, 22.5);
    cut[6] = PingProbeResult{PingOutcome::timeout, {}};
    const struct {
        const char* field;
        const char* button;
        const char* strip;
        QString host;
        QList<PingProbeResult> script;
    } hosts[] = {
        {"pingHostField1", "pingHostButton1", "pingHostStrip1", QStringLiteral("192.168.1.1"),
         pingAnswers(48, PingOutcome::echoReply, 1.4)},
        {"pingHostField2", "pingHostButton2", "pingHostStrip2", QStringLiteral("nas.lan"),
         pingAnswers(46, PingOutcome::echoReply, 3.1)},
        {"pingHostField3", "pingHostButton3", "pingHostStrip3", QStringLiteral("1.1.1.1"), cut},
        {"pingHostField4", "pingHostButton4", "pingHostStrip4", QStringLiteral("9.9.9.9"),
         pingAnswers(40, PingOutcome::echoReply, 34.0)},
    };
    for (const auto& host : hosts) {
        find<QWidget>(screen(), host.field)->findChild<QLineEdit*>()->setText(host.host);
    }
    for (const auto& host : hosts) {
        answers = host.script;
        find(screen(), host.button)->click();
        const auto count = host.script.size();
        expect(waitUntil([&] {
                   auto* strip = screen()->findChild<ProbeStrip*>(QString::fromLatin1(host.strip));
                   return strip != nullptr && strip->samples().size() == count;
               }),
               "a scripted host of several");
        Gallery::settle();
    }
    gallery.shoot(shell.get(), QStringLiteral("ping-hosts"), true, [&] { scrollToTop(*shell); });
    gallery.shoot(shell.get(), QStringLiteral("ping-hosts-end"), true,
                  [&] { scrollToEnd(*shell); });

    // One host stopped on its own: its field is back, its figures stay; the others run on.
    find(screen(), "pingHostButton2")->click();
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("ping-hosts-one-stopped"), true,
                  [&] { scrollToTop(*shell); });
}

// Where no ICMP socket can be opened: the sentence, and TCP connect chosen.
void pingDeniedStates(Gallery& gallery) {
    AppHarness h;
    QList<PingProbeResult> answers = pingAnswers(20, PingOutcome::connected, 4.1);
    h.app().provide<PingMonitorController>([&h, &answers] {
        return std::make_unique<PingMonitorController>(PingMonitorController::Options{
            .engineThread = &h.app().engineThread(),
            .settings = [&answers] { return scriptedPingSettings(answers); },
            .icmpAccess =
                [] {
                    return IcmpAccess{std::nullopt,
                                      icmpUnavailableSentence(1000, QStringLiteral("1 0"))};
                }});
    });
    auto shell = h.makeShell();
    shell->open(Destination::pingMonitor);
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("ping-icmp-denied"));
    PingMonitorController& controller = h.app().get<PingMonitorController>();
    find(shell->navigation().top(), "pingStartButton")->click();
    expect(
        waitUntil([&] { return controller.snapshot() && controller.snapshot()->attempts == 20; }),
        "the scripted ping session");
    Gallery::settle();
    gallery.shoot(shell.get(), QStringLiteral("ping-icmp-denied-running"), true,
                  [&] { scrollToTop(*shell); });
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvik-gallery OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    applyTarvikTheme(app);
    Gallery gallery(outDir);
    homeStates(gallery);
    serverStates(gallery);
    discoveryStates(gallery);
    discoveryUnavailable(gallery);
    keyboardFocusStates(gallery);
    liveAndResultStates(gallery);
    lanLatencyResults(gallery);
    internetTestStates(gallery);
    internetResultStates(gallery);
    settingsStates(gallery);
    historyStates(gallery);
    peerIdentityHistory(gallery);
    scheduleStates(gallery);
    scheduleSessionStates(gallery);
    devicesStates(gallery);
    pingStates(gallery);
    pingDeniedStates(gallery);
    pingHostsStates(gallery);
    std::printf("%d pictures in %s\n", gallery.written(), qPrintable(outDir));
    return gallery.failures() == 0 ? 0 : 1;
}
