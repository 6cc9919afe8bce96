#include "shell/app_shell.h"

#include "app/tarvik_app.h"
#include "client/client_controller.h"
#include "client/ui/discovery_screen.h"
#include "client/ui/live_test_screen.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "history/ui/history_screen.h"
#include "internet/internet_controller.h"
#include "internet/ui/internet_consent_dialog.h"
#include "internet/ui/internet_consent_section.h"
#include "internet/ui/internet_test_screen.h"
#include "monitor/monitor_controller.h"
#include "monitor/ui/schedule_screen.h"
#include "ping/ping_monitor_controller.h"
#include "ping/ping_monitor_defaults.h"
#include "ping/ui/ping_monitor_screen.h"
#include "platform/platform_services.h"
#include "scan/device_scan_controller.h"
#include "scan/ui/devices_screen.h"
#include "server/server_controller.h"
#include "server/ui/server_screen.h"
#include "shell/home_screen.h"
#include "shell/server_lifecycle_gate.h"
#include "shell/settings_screen.h"
#include "shell/shell_log.h"
#include "widgets/navigation_stack.h"
#include "widgets/screen.h"
#include "widgets/title_bar.h"

#include <QVBoxLayout>

namespace tarvik {

namespace {

// The newest internet result on record, for the monitor's data-use estimate.
std::optional<ScheduleScreen::InternetFigures> newestInternetFigures(HistoryStore& history) {
    try {
        const QList<InternetHistoryEntry> entries = history.internetEntries();
        if (!entries.isEmpty()) {
            return ScheduleScreen::InternetFigures{.downloadMbps = entries.front().dlMbps,
                                                   .uploadMbps = entries.front().ulMbps};
        }
    } catch (const std::exception& error) {
        qCDebug(shellLog).noquote() << "AppShell: history read failed:" << error.what();
    }
    return std::nullopt;
}

}  // namespace

AppShell::AppShell(TarvikApp& app, QWidget* parent)
    : QWidget(parent), _app(app), _navigation(new NavigationStack) {
    setObjectName(QStringLiteral("appShell"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The home screen's line changes only when it is uncovered, never while it is shown.
    _navigation->push(new HomeScreen(_context(), app.history(), &app.get<MonitorController>()));
    // The shell asks for the server controller at once: it exists from the first frame.
    ServerController& server = app.get<ServerController>();
    layout->addWidget(new ServerLifecycleGate(
        _navigation, &server, [&server] { return server.state(); }, this));
    connect(_navigation, &QStackedWidget::currentChanged, this, &AppShell::_nameWindow);
    _nameWindow();
}

QString AppShell::windowTitleFor(const QWidget* screen, bool first) {
    const QString app = QStringLiteral("Tarvik");
    const auto* titled = qobject_cast<const Screen*>(screen);
    if (first || titled == nullptr || titled->titleBar()->title() == app) {
        return app;
    }
    // The screen first, as task bars cut a long title at its end.
    return titled->titleBar()->title() + QStringLiteral(" \u2014 ") + app;
}

void AppShell::_nameWindow() {
    // A reader says the new title when the screen changes, before the focused control.
    window()->setWindowTitle(windowTitleFor(_navigation->top(), _navigation->depth() <= 1));
}

ScreenContext AppShell::_context() {
    return ScreenContext{*_navigation, *this};
}

bool AppShell::canOpen(Destination destination) const {
    switch (destination) {
        case Destination::lanDiscovery:
        case Destination::lanServer:
        case Destination::internetTest:
        case Destination::settings:
        case Destination::history:
        case Destination::lanLiveTest:
        case Destination::pingMonitor:
        case Destination::schedule:
        case Destination::devices:
            return true;
    }
    return false;
}

void AppShell::open(Destination destination) {
    switch (destination) {
        case Destination::lanDiscovery:
            _navigation->push(new DiscoveryScreen(_context(), _app.get<ClientController>()));
            return;
        case Destination::lanServer:
            _navigation->push(new ServerScreen(
                _context(), _app.get<ServerController>(),
                RealForegroundKeeper(ForegroundReason::server, _app.foregroundService(),
                                     _app.platform().keepAwake())));
            return;
        case Destination::settings: {
            SettingsService& settings = _app.settings();
            _navigation->push(new SettingsScreen(
                _context(), settings, {[&settings](QWidget* parent) -> QWidget* {
                    return new InternetConsentSection(settings, pingMonitorDefaultHost(), parent);
                }}));
            return;
        }
        case Destination::internetTest:
            _navigation->push(new InternetTestScreen(_context(), _app.get<InternetController>(),
                                                     _app.settings()));
            return;
        case Destination::history: {
            auto* screen =
                new HistoryScreen(_context(), _app.history(), _app.platform().clipboard());
            // Rows reach the file on the history writer's thread, maybe after the screen read.
            connect(&_app.historyWriter(), &HistoryWriter::written, screen, &HistoryScreen::reload);
            _navigation->push(screen);
            return;
        }
        case Destination::schedule: {
            SettingsService& settings = _app.settings();
            HistoryStore& history = _app.history();
            _navigation->push(new ScheduleScreen(
                _context(), _app.get<MonitorController>(),
                {.requestConsent =
                     [&settings](QWidget* context) {
                         return requestInternetTestConsent(context, settings);
                     },
                 .settings = &settings,
                 .client = &_app.get<ClientController>(),
                 .newestInternetResult = [&history] { return newestInternetFigures(history); }}));
            return;
        }
        case Destination::lanLiveTest:
            _navigation->push(new LiveTestScreen(_context(), _app.get<ClientController>()));
            return;
        case Destination::devices:
            _navigation->push(new DevicesScreen(_context(), _app.get<DeviceScanController>()));
            return;
        case Destination::pingMonitor:
            _navigation->push(new PingMonitorScreen(_context(), _app.get<PingMonitorController>()));
            return;
    }
}

}  // namespace tarvik
