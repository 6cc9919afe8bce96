#pragma once

// The whole app on fakes for the operating system: preferences in memory, mDNS that finds what
// it is told to, a keep-awake that counts, a history in a temporary directory, and the test
// server on a free loopback port. Screen tests and the gallery drive the real screens and
// controllers through it.

#include "app/tarvik_app.h"
#include "client/client_controller.h"
#include "client/speed_test_runner.h"
#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "history/history_store.h"
#include "internet/internet_controller.h"
#include "internet/internet_test_runner.h"
#include "ping/ping_outcome.h"
#include "platform/keep_awake.h"
#include "platform/mdns.h"
#include "platform/platform_services.h"
#include "platform/preferences_store.h"
#include "scan/device_scan_controller.h"
#include "server/server_controller.h"
#include "support/fake_mdns.h"
#include "support/fake_platform.h"
#include "support/memory_preferences.h"
#include "support/recording_notifications.h"
#include "support/scan_world.h"
#include "support/scripted_monitor.h"
#include "support/wait.h"

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace tarvik {

class AppShell;
class NavigationStack;

namespace testing {

// A runner that plays recorded progress events, one per `step`, instead of measuring. With
// `hold` it stays at its last event until cancelled, as a run in progress does.
class ScriptedRunner : public SpeedTestRunner {
    Q_OBJECT
public:
    ScriptedRunner(QString baseUrl, QList<TestProgress> events, std::chrono::milliseconds step,
                   bool hold);
    void run() override;
    void cancel() override;

private:
    void _finish();

    QList<TestProgress> _events;
    std::chrono::milliseconds _step;
    bool _hold;
    bool _finished = false;
};

struct Script {
    QList<TestProgress> events;
    std::chrono::milliseconds step{10};
    bool hold = false;
};

// The internet test's counterpart of ScriptedRunner.
class ScriptedInternetRunner : public InternetSpeedTestRunner {
    Q_OBJECT
public:
    ScriptedInternetRunner(const InternetTestConsent& consent, QList<InternetTestProgress> events,
                           std::chrono::milliseconds step, bool hold);
    void run() override;
    void cancel() override;

private:
    void _finish();

    QList<InternetTestProgress> _events;
    std::chrono::milliseconds _step;
    bool _hold;
    bool _finished = false;
};

struct InternetScript {
    QList<InternetTestProgress> events;
    std::chrono::milliseconds step{10};
    bool hold = false;
};

struct HarnessOptions {
    QStringList lanCandidates{QStringLiteral("192.168.1.20")};
    SpeedTestRunner::Settings runner;  // the runs' settings; shorten the window for tests
    bool engineThread = true;
    // The desktop's notification service as the app sees it; none: a RecordingNotifications.
    std::function<std::unique_ptr<DesktopNotifications>()> desktopNotifications;
};

class AppHarness {
public:
    explicit AppHarness(HarnessOptions options = {});
    ~AppHarness();

    TarvikApp& app() { return *_app; }
    SettingsService& settings() { return *_settings; }
    // The history as readers see it, once every row handed to the app's writer is in the file.
    HistoryStore& history();
    MemoryPreferences& preferences() { return *_preferences; }
    CountingKeepAwake& keepAwake() { return *_keepAwake; }
    RecordingClipboard& clipboard() { return *_clipboard; }
    // The recording stand-in, unless HarnessOptions gave another service.
    RecordingNotifications& notifications() { return *_notifications; }
    FakeMdns& mdns() { return *_mdns; }
    QString historyPath() const { return _dir.filePath(QStringLiteral("history.db")); }
    ServerController& server() { return _app->get<ServerController>(); }
    ClientController& client() { return _app->get<ClientController>(); }
    // Addresses the server controller reports; change before a start.
    QStringList lanCandidates;
    // When set, the client's next runs play this script instead of measuring.
    std::optional<Script> script;
    // Whether the client takes every server for this machine; none: the real rule (loopback is).
    std::optional<bool> sameHost;
    // The ports the test server may take; 0: any free one.
    quint16 serverPort = 0;

    // The device scanner's network: only what the test scripts, never a real one. The scan's
    // own address is `scanLocalIp`, on the /24 around it on "wlan0", followed by
    // `scanOtherNetworks` (a second LAN); the name browser finds `mdnsNames` per service type,
    // or fails to start any type with `nameBrowseFails`.
    ScanWorld scanWorld;
    std::optional<QString> scanLocalIp = QStringLiteral("192.168.1.20");
    QList<ScanNetwork> scanOtherNetworks;
    QHash<QString, QList<MdnsFoundService>> mdnsNames;
    bool nameBrowseFails = false;
    DeviceScanController& deviceScan() { return _app->get<DeviceScanController>(); }

    InternetController& internet() { return _app->get<InternetController>(); }
    // When set, the internet controller's next runs play this script instead of measuring.
    std::optional<InternetScript> internetScript;
    // The real runs' service and settings. The default service is a closed loopback port, so a
    // run nobody scripted fails at once and nothing ever leaves the machine.
    InternetSpeedTestRunner::Settings internetRunner = closedInternetService();
    // What the internet controller looks up after a result.
    QString internetNetworkType = QStringLiteral("ethernet");
    std::optional<QString> internetNetworkId = QStringLiteral("192.168.1.0/24");
    std::optional<CloudflareTrace> internetTrace =
        CloudflareTrace{.ip = QStringLiteral("203.0.113.7"), .colo = QStringLiteral("AMS")};
    // When set, the trace lookup waits until it is raised, as a slow network would.
    SignalFlag* traceGate = nullptr;
    // Internet runners made so far, scripted or real.
    int internetRuns = 0;

    // What the ping monitor's sessions answer, as the root makes them: a script, never a probe.
    QList<PingProbeResult> pingScript;

    // What the monitor's sessions run: a script, never a real test.
    ScriptedMonitor monitor;
    MonitorController& monitorController() { return _app->get<MonitorController>(); }

    // The window's content at `size`, shown; owned by the caller.
    std::unique_ptr<AppShell> makeShell(QSize size = QSize(480, 820));

private:
    static InternetSpeedTestRunner::Settings closedInternetService();
    void _provideInternet(QThread* engine);
    void _provideDeviceScan(QThread* engine);
    QCoro::Task<std::unique_ptr<MdnsBrowse>> _browseNames(QString type);
    std::unique_ptr<InternetSpeedTestRunner> _internetRunner(const InternetTestConsent& consent);
    QCoro::Task<std::optional<CloudflareTrace>> _lookUpTrace();

    HarnessOptions _options;
    QTemporaryDir _dir;
    PlatformServices _platform;
    MemoryPreferences* _preferences;
    CountingKeepAwake* _keepAwake;
    RecordingClipboard* _clipboard;
    RecordingNotifications* _notifications = nullptr;
    FakeMdns* _mdns;
    std::unique_ptr<SettingsService> _settings;
    std::unique_ptr<HistoryStore> _history;
    std::unique_ptr<TarvikApp> _app;
};

}  // namespace testing
}  // namespace tarvik
