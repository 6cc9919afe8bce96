#pragma once

#include "client/discovered_server.h"
#include "internet/internet_consent.h"
#include "monitor/monitor_types.h"
#include "widgets/screen.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

class QBoxLayout;

namespace tarvik {

class ClientController;
class MonitorController;
class SettingsService;
struct MonitorSnapshot;

// Sets up and watches the scheduled monitor: what to test (a server discovery knows, or an
// address), how often, start and stop; while a session runs, where it stands, its latest alert,
// progress line, download chart and newest runs, first on the screen with the locked set-up
// folded into one line. The session belongs to the app: leaving this screen keeps it running,
// and coming back shows it. The set-up of the last start is remembered in the settings.
class ScheduleScreen : public Screen {
    Q_OBJECT
public:
    // Asks for the agreement to the internet test (the consent dialog when none is on record);
    // none when the user declines. The shell binds it to the settings.
    using ConsentRequest =
        std::function<QCoro::Task<std::optional<InternetTestConsent>>(QWidget* context)>;
    using Clock = std::function<QDateTime()>;  // for "Raised …" and the rows' times
    // The newest internet result's download and upload, for the data-use estimate before this
    // session has measured; none without one.
    struct InternetFigures {
        double downloadMbps = 0;
        double uploadMbps = 0;
    };

    // What the screen reads and asks besides the monitor; each may be left out.
    struct Sources {
        ConsentRequest requestConsent;
        SettingsService* settings = nullptr;  // remembers the set-up
        ClientController* client = nullptr;   // the servers discovery knows
        std::function<std::optional<InternetFigures>()> newestInternetResult;
    };
    // Rows listed under the chart, newest first.
    static constexpr int kListedRuns = 12;

    static const QList<std::chrono::milliseconds>& offeredIntervals();

    ScheduleScreen(const ScreenContext& context, MonitorController& controller, Sources sources,
                   Clock clock = {}, QWidget* parent = nullptr);
    ~ScheduleScreen() override;

    void onRemoved() override;

protected:
    void refresh() override { _rebuild(); }

private:
    QCoro::Task<> _start();
    void _stop();
    void _rebuild();
    std::optional<MonitorTarget> _buildTarget();
    void _chooseKind(MonitorTargetKind kind);
    void _chooseServer(const DiscoveredServer& server);
    // The form as the session that runs (or ran) has it, else as the settings remember it.
    void _loadSetup();
    void _saveSetup();
    QList<DiscoveredServer> _knownServers() const;

    QWidget* _platformNotice(QWidget* parent) const;
    QWidget* _targetCard(bool running, QWidget* parent);
    void _addServerChoices(QWidget* card, QBoxLayout* column);
    QWidget* _intervalCard(bool running, QWidget* parent);
    QWidget* _dataUseLine(QWidget* parent) const;
    QWidget* _startStopButton(bool running, QWidget* parent);
    QWidget* _sessionSummary(QWidget* parent) const;
    // The status line, then with a snapshot the alert, the progress line, the chart and runs.
    void _addLiveSection(const MonitorSessionStatus& status,
                         const std::optional<MonitorSnapshot>& snapshot, QBoxLayout* column,
                         QWidget* parent);

    MonitorController& _controller;
    const Sources _sources;
    const Clock _clock;

    MonitorTargetKind _kind = MonitorTargetKind::internet;
    std::chrono::milliseconds _interval = std::chrono::hours(1);
    QString _address;
    QString _port = QStringLiteral("52520");
    std::optional<QString> _serverName;     // the chosen server's name, while the fields hold it
    std::optional<QString> _setupNotSaved;  // why the last start's set-up was not remembered
    bool _browsing = false;                 // this screen started discovery and stops it
    std::optional<QString> _addressError;
    std::optional<QString> _portError;
    bool _consentRefused = false;
    bool _starting = false;  // between the start button and the session (the consent dialog)
    bool _removed = false;
    bool _shownRunning = false;  // what the last rebuild showed
};

}  // namespace tarvik
