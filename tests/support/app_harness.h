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
#include "platform/keep_awake.h"
#include "platform/mdns.h"
#include "platform/platform_services.h"
#include "platform/preferences_store.h"
#include "server/server_controller.h"
#include "support/fake_mdns.h"
#include "support/fake_platform.h"
#include "support/memory_preferences.h"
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

struct HarnessOptions {
    QStringList lanCandidates{QStringLiteral("192.168.1.20")};
    SpeedTestRunner::Settings runner;  // the runs' settings; shorten the window for tests
    bool engineThread = true;
};

class AppHarness {
public:
    explicit AppHarness(HarnessOptions options = {});
    ~AppHarness();

    TarvikApp& app() { return *_app; }
    SettingsService& settings() { return *_settings; }
    HistoryStore& history() { return *_history; }
    MemoryPreferences& preferences() { return *_preferences; }
    CountingKeepAwake& keepAwake() { return *_keepAwake; }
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

    // The window's content at `size`, shown; owned by the caller.
    std::unique_ptr<AppShell> makeShell(QSize size = QSize(480, 820));

private:
    HarnessOptions _options;
    QTemporaryDir _dir;
    PlatformServices _platform;
    MemoryPreferences* _preferences;
    CountingKeepAwake* _keepAwake;
    FakeMdns* _mdns;
    std::unique_ptr<SettingsService> _settings;
    std::unique_ptr<HistoryStore> _history;
    std::unique_ptr<TarvikApp> _app;
};

}  // namespace testing
}  // namespace tarvik
