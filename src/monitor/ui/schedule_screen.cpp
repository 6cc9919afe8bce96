#include "monitor/ui/schedule_screen.h"

#include "client/client_controller.h"
#include "client/tarvik_discovery.h"
#include "core/format.h"
#include "core/settings_service.h"
#include "monitor/monitor_controller.h"
#include "monitor/monitor_copy.h"
#include "monitor/ui/monitor_alert_card.h"
#include "monitor/ui/monitor_sample_row.h"
#include "ping/ping_monitor.h"
#include "widgets/accessibility.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/notice_card.h"
#include "widgets/radio_option.h"
#include "widgets/sparkline.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

const QString kNotStartedBody = QStringLiteral(
    "Nothing was started and no data was sent. A scheduled internet test contacts Cloudflare on a "
    "timer, so Tarvik will not run one until you have read and accepted that notice. You can "
    "start again to read it, or watch a device on this network instead \u2014 that traffic never "
    "leaves your network.");

QString platformBody(bool desktopNotifications) {
    return QStringLiteral(
               "Monitoring goes on while you use the rest of Tarvik, for as long as its window is "
               "open; the home screen's Monitoring tile shows how it stands. Closing the window "
               "stops it. To watch without a window, run the monitor as a service: systemctl "
               "enable --now tarvik-monitor@NAME (see man tarvik-cli). ") +
           (desktopNotifications
                ? QStringLiteral("Alerts appear on this screen and as desktop notifications.")
                : QStringLiteral(
                      "Alerts appear on this screen rather than as system notifications."));
}

// Offering servers is best effort: without an mDNS daemon an address can still be typed.
QCoro::Task<> browseQuietly(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const std::exception&) {
    }
}

const QString kInternetSetup = QStringLiteral("internet");
const QString kLanSetup = QStringLiteral("lan");

// "Office NAS · 10.77.0.2:52520"
QString serverChoiceText(const DiscoveredServer& server) {
    return server.name + QStringLiteral(" \u00B7 ") +
           MonitorTarget::lanPeer(server.host, server.port).label();
}

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QIcon noticeIcon(Icon icon) {
    return tarvikIcon(icon, tarvikTheme().primary, 22);
}

// The newest measured run's figures, which the data-use estimate starts from.
std::optional<MonitorSample> newestMeasured(const std::optional<MonitorSnapshot>& snapshot) {
    if (!snapshot) {
        return std::nullopt;
    }
    const auto it = std::find_if(snapshot->samples.crbegin(), snapshot->samples.crend(),
                                 [](const MonitorSample& s) { return s.isMeasured(); });
    if (it == snapshot->samples.crend()) {
        return std::nullopt;
    }
    return *it;
}

QString countLine(const MonitorSnapshot& snapshot) {
    const qsizetype n = snapshot.samples.size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" run") : QStringLiteral(" runs")) +
           QStringLiteral(" this session, every ") + monitorIntervalLabel(snapshot.interval);
}

TextField* field(const QString& label, const QString& text, const std::optional<QString>& error,
                 const char* name, const char* editName, QWidget* parent) {
    auto* f = named(new TextField(label, text, parent), name);
    // The edit carries a name of its own, so a rebuild gives the focus back to it.
    f->edit()->setObjectName(QString::fromLatin1(editName));
    f->setError(error);
    return f;
}

}  // namespace

const QList<std::chrono::milliseconds>& ScheduleScreen::offeredIntervals() {
    static const QList<std::chrono::milliseconds> intervals = {minutes(15), minutes(30), hours(1),
                                                               hours(3), hours(6)};
    return intervals;
}

ScheduleScreen::ScheduleScreen(const ScreenContext& context, MonitorController& controller,
                               Sources sources, Clock clock, QWidget* parent)
    : Screen(context, QStringLiteral("Scheduled Monitoring"), parent),
      _controller(controller),
      _sources(std::move(sources)),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {
    setObjectName(QStringLiteral("scheduleScreen"));
    _loadSetup();
    connect(&_controller, &MonitorController::changed, this, &ScheduleScreen::refreshWhenVisible);
    if (_sources.client != nullptr) {
        connect(&_sources.client->discovery(), &TarvikDiscovery::changed, this,
                &ScheduleScreen::refreshWhenVisible);
        // Servers are offered while this screen is open; discovery that another screen runs
        // is left to it.
        if (_sources.client->browseState() == BrowseState::stopped) {
            _browsing = true;
            browseQuietly(_sources.client->startBrowsing());
        }
    }
    _rebuild();
    // The platform notice says where alerts go once the alerter has looked.
    _controller.prepareAlerts();
}

ScheduleScreen::~ScheduleScreen() {
    if (!_removed) {
        onRemoved();
    }
}

void ScheduleScreen::onRemoved() {
    // The session goes on without this screen: the app root owns it.
    _removed = true;
    disconnect(&_controller, nullptr, this, nullptr);
    if (_browsing && _sources.client != nullptr) {
        _browsing = false;
        browseQuietly(_sources.client->stopBrowsing());
    }
}

void ScheduleScreen::_loadSetup() {
    if (const std::optional<MonitorTarget>& target = _controller.target()) {
        _kind = target->kind;
        if (target->kind == MonitorTargetKind::lanPeer) {
            _address = target->host.contains(u':') ? u'[' + target->host + u']' : target->host;
            _port = QString::number(target->port);
            _serverName = target->name;
        }
        if (offeredIntervals().contains(_controller.interval())) {
            _interval = _controller.interval();
        }
        return;
    }
    if (_sources.settings == nullptr) {
        return;
    }
    const MonitorSetup saved = _sources.settings->monitorSetup();
    _kind = saved.target == kLanSetup ? MonitorTargetKind::lanPeer : MonitorTargetKind::internet;
    _address = saved.address;
    if (!saved.port.isEmpty()) {
        _port = saved.port;
    }
    const std::chrono::milliseconds interval = std::chrono::minutes(saved.intervalMinutes);
    if (offeredIntervals().contains(interval)) {
        _interval = interval;
    }
}

void ScheduleScreen::_saveSetup() {
    if (_sources.settings == nullptr) {
        return;
    }
    _setupNotSaved = _sources.settings->saveMonitorSetup(MonitorSetup{
        .target = _kind == MonitorTargetKind::lanPeer ? kLanSetup : kInternetSetup,
        .address = _address.trimmed(),
        .port = _port.trimmed(),
        .intervalMinutes =
            static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(_interval).count())});
}

QList<DiscoveredServer> ScheduleScreen::_knownServers() const {
    if (_sources.client == nullptr) {
        return {};
    }
    QList<DiscoveredServer> servers = _sources.client->discovery().servers();
    for (const DiscoveredServer& manual : _sources.client->manualServers()) {
        if (!servers.contains(manual)) {
            servers.append(manual);
        }
    }
    return servers;
}

void ScheduleScreen::_chooseServer(const DiscoveredServer& server) {
    _address = server.host.contains(u':') ? u'[' + server.host + u']' : server.host;
    _port = QString::number(server.port);
    _serverName = server.name;
    _addressError.reset();
    _portError.reset();
    _rebuild();
}

std::optional<MonitorTarget> ScheduleScreen::_buildTarget() {
    if (_kind == MonitorTargetKind::internet) {
        return MonitorTarget::internet();
    }
    const QString host = _address.trimmed();
    const std::optional<int> port = parsePingPort(_port);
    _addressError = pingHostError(host);
    _portError = port ? std::nullopt
                      : std::optional<QString>(QStringLiteral("Enter a port between 1 and 65535."));
    _rebuild();
    if (_addressError || !port) {
        return std::nullopt;
    }
    MonitorTarget target = MonitorTarget::lanPeer(host, *port);
    target.name = _serverName;
    return target;
}

QCoro::Task<> ScheduleScreen::_start() {
    const std::optional<MonitorTarget> target = _buildTarget();
    if (!target || _starting) {
        co_return;
    }
    QPointer<ScheduleScreen> self(this);
    MonitorController& controller = _controller;
    std::optional<InternetTestConsent> consent;
    if (target->kind == MonitorTargetKind::internet) {
        _starting = true;
        _rebuild();
        consent = co_await _sources.requestConsent(this);
        if (!self || self->_removed) {
            co_return;  // the dialog outlived the screen: nothing starts
        }
        _starting = false;
        if (!consent) {
            _consentRefused = true;
            _rebuild();
            co_return;
        }
    }
    _consentRefused = false;
    _starting = true;
    _saveSetup();
    _rebuild();
    co_await controller.start(*target, _interval, consent);
    if (!self || self->_removed) {
        co_return;  // the session is the app's: it runs on without this screen
    }
    _starting = false;
    _rebuild();
}

void ScheduleScreen::_stop() {
    _controller.stop();
    _rebuild();
}

void ScheduleScreen::_chooseKind(MonitorTargetKind kind) {
    _kind = kind;
    _consentRefused = false;
    _rebuild();
}

void ScheduleScreen::_rebuild() {
    const bool running = _controller.isRunning();
    const std::optional<MonitorSnapshot>& snapshot = _controller.snapshot();
    const MonitorSessionStatus status = _controller.status();
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    const auto addNotices = [&] {
        column->addWidget(_platformNotice(content));
        column->addWidget(_dataUseLine(content));
        column->addWidget(named(
            new NoticeCard(noticeIcon(Icon::rule), QStringLiteral("When Tarvik will tell you"),
                           monitorRuleSentence(), content),
            "monitorRuleNotice"));
    };
    const auto addSetup = [&] {
        column->addWidget(_targetCard(running, content));
        column->addWidget(_intervalCard(running, content));
    };
    const auto addConsentRefused = [&] {
        if (_consentRefused) {
            column->addWidget(
                named(new NoticeCard(noticeIcon(Icon::privacy), QStringLiteral("Not started"),
                                     kNotStartedBody, content),
                      "monitorConsentRefusedCard"));
        }
    };
    QWidget* startStop = nullptr;
    if (running) {
        // What the session is doing comes first, in view without scrolling; the set-up is
        // locked, so one line says what it is.
        column->addWidget(_sessionSummary(content));
        if (_setupNotSaved) {
            column->addWidget(named(
                textLabel(QStringLiteral("Tarvik could not remember this set-up for next time: ") +
                              *_setupNotSaved,
                          Tone::error, TextSize::small, content),
                "monitorSetupNotSaved"));
        }
        column->addWidget(startStop = _startStopButton(running, content));
        _addLiveSection(status, snapshot, column, content);
        addNotices();
    } else if (status.phase == MonitorSessionPhase::stopped) {
        // The set-up is open again for the next start; the ended session's results follow it.
        addSetup();
        addConsentRefused();
        column->addWidget(startStop = _startStopButton(running, content));
        _addLiveSection(status, snapshot, column, content);
        addNotices();
    } else {
        column->addWidget(_platformNotice(content));
        addSetup();
        column->addWidget(_dataUseLine(content));
        column->addWidget(named(
            new NoticeCard(noticeIcon(Icon::rule), QStringLiteral("When Tarvik will tell you"),
                           monitorRuleSentence(), content),
            "monitorRuleNotice"));
        addConsentRefused();
        column->addWidget(startStop = _startStopButton(running, content));
    }
    column->addStretch();
    setBody(content);
    if (running != _shownRunning) {
        // Started or stopped: the top of the screen now shows what happened, and the focus,
        // which was on the button that is gone, goes to the one in its place.
        _shownRunning = running;
        scrollToTop();
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr || !content->isAncestorOf(focused)) {
            startStop->setFocus();
        }
    }
}

QWidget* ScheduleScreen::_sessionSummary(QWidget* parent) const {
    const QString what = _kind == MonitorTargetKind::internet
                             ? QStringLiteral("your internet connection")
                             : _controller.targetName();
    auto* line = named(
        textLabel(
            QStringLiteral("Watching %1, every %2").arg(what, monitorIntervalLabel(_interval)),
            Tone::muted, TextSize::small, parent),
        "monitorSessionSummary");
    line->setContentsMargins(4, 0, 4, 0);
    return line;
}

QWidget* ScheduleScreen::_platformNotice(QWidget* parent) const {
    return named(new NoticeCard(noticeIcon(Icon::computer),
                                QStringLiteral("Runs while Tarvik is open on this computer"),
                                platformBody(_controller.showsDesktopNotifications()), parent),
                 "monitorPlatformNotice");
}

QWidget* ScheduleScreen::_targetCard(bool running, QWidget* parent) {
    auto* card = named(new Card(parent), "monitorTargetCard");
    card->body()->setSpacing(6);
    card->body()->addWidget(
        textLabel(QStringLiteral("What to watch"), Tone::normal, TextSize::heading, card));
    auto* group = new QButtonGroup(card);
    const struct {
        MonitorTargetKind kind;
        const char* name;
        QString title;
        QString subtitle;
    } options[] = {
        {MonitorTargetKind::internet, "monitorTargetInternet",
         QStringLiteral("Internet speed test"),
         QStringLiteral("Your connection to the wider internet")},
        {MonitorTargetKind::lanPeer, "monitorTargetLan", QStringLiteral("A device on this network"),
         QStringLiteral("Another device running the Tarvik server. Find its address on the "
                        "Devices screen.")},
    };
    for (const auto& option : options) {
        auto* choice = named(new RadioOption(option.title, option.subtitle, card), option.name);
        choice->button()->setChecked(option.kind == _kind);
        choice->setEnabled(!running && !_starting);
        group->addButton(choice->button());
        connect(choice->button(), &QRadioButton::toggled, this,
                [this, kind = option.kind](bool on) {
                    if (on && kind != _kind) {
                        _chooseKind(kind);
                    }
                });
        card->body()->addWidget(choice);
    }
    if (_kind != MonitorTargetKind::lanPeer) {
        return card;
    }
    auto* address = field(QStringLiteral("Address"), _address, _addressError, "monitorAddress",
                          "monitorAddressEdit", card);
    address->edit()->setPlaceholderText(QStringLiteral("192.168.1.20"));
    // An error goes as soon as the field is valid; new errors wait for the next start.
    connect(address->edit(), &QLineEdit::textEdited, this, [this, address](const QString& text) {
        _address = text;
        _serverName.reset();  // a typed address is a server of its own
        if (_addressError && !pingHostError(text.trimmed())) {
            _addressError.reset();
            address->setError(std::nullopt);
        }
    });
    auto* port =
        field(QStringLiteral("Port"), _port, _portError, "monitorPort", "monitorPortEdit", card);
    port->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port));
    port->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(port->edit(), &QLineEdit::textEdited, this, [this, port](const QString& text) {
        _port = text;
        _serverName.reset();
        if (_portError && parsePingPort(text)) {
            _portError.reset();
            port->setError(std::nullopt);
        }
    });
    for (TextField* f : {address, port}) {
        f->setEnabled(!running && !_starting);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(12);
    row->addWidget(address, 3, Qt::AlignTop);
    row->addWidget(port, 2, Qt::AlignTop);
    card->body()->addLayout(row);
    if (!running && !_starting) {
        _addServerChoices(card, card->body());
    }
    return card;
}

void ScheduleScreen::_addServerChoices(QWidget* card, QBoxLayout* column) {
    const QList<DiscoveredServer> servers = _knownServers();
    if (servers.isEmpty()) {
        return;
    }
    column->addSpacing(4);
    column->addWidget(named(
        textLabel(QStringLiteral("Found on this network"), Tone::muted, TextSize::small, card),
        "monitorKnownServersLabel"));
    auto* group = new QWidget(card);
    readAsGroup(group, QStringLiteral("Found on this network"));
    auto* chips = new QVBoxLayout(group);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(column->spacing());
    const std::optional<int> port = parsePingPort(_port);
    for (const DiscoveredServer& server : servers) {
        const MonitorTarget typed = MonitorTarget::lanPeer(_address, port.value_or(0));
        const bool chosen = typed.host == server.host && typed.port == server.port;
        auto* chip =
            named(new ChoiceChip(serverChoiceText(server), chosen, group), "monitorKnownServer");
        chip->setAccessibleName(serverChoiceText(server));
        connect(chip, &ChoiceChip::chosen, this, [this, server] { _chooseServer(server); });
        chips->addWidget(chip, 0, Qt::AlignLeft);
    }
    column->addWidget(group);
}

QWidget* ScheduleScreen::_intervalCard(bool running, QWidget* parent) {
    auto* card = named(new Card(parent), "monitorIntervalCard");
    auto* intervals = named(new QComboBox(card), "monitorInterval");
    for (const std::chrono::milliseconds interval : offeredIntervals()) {
        intervals->addItem(monitorIntervalLabel(interval),
                           QVariant::fromValue(static_cast<qlonglong>(interval.count())));
    }
    intervals->setCurrentIndex(static_cast<int>(offeredIntervals().indexOf(_interval)));
    intervals->setEnabled(!running && !_starting);
    connect(intervals, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < offeredIntervals().size()) {
            _interval = offeredIntervals().at(index);
            _rebuild();  // the daily estimate follows the interval
        }
    });
    auto* label = textLabel(QStringLiteral("Run every"), Tone::normal, TextSize::heading, card);
    label->setBuddy(intervals);  // readers say "Run every" with the chosen interval
    label->setWordWrap(false);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(label, 1);
    row->addWidget(intervals);
    card->body()->addLayout(row);
    return card;
}

QWidget* ScheduleScreen::_dataUseLine(QWidget* parent) const {
    const std::optional<MonitorSample> measured = newestMeasured(_controller.snapshot());
    const MonitorTarget target = _kind == MonitorTargetKind::internet
                                     ? MonitorTarget::internet()
                                     : MonitorTarget::lanPeer(_address.trimmed(), 0);
    std::optional<double> download = measured ? measured->downloadMbps : std::nullopt;
    std::optional<double> upload = measured ? measured->uploadMbps : std::nullopt;
    if (!measured && target.kind == MonitorTargetKind::internet && _sources.newestInternetResult) {
        // Before this session has measured, the newest internet test on record tells the speed.
        if (const std::optional<InternetFigures> newest = _sources.newestInternetResult()) {
            download = newest->downloadMbps;
            upload = newest->uploadMbps;
        }
    }
    const QString line = monitorDataUseLine(target, _interval, download, upload);
    auto* label = named(textLabel(line, Tone::muted, TextSize::small, parent), "monitorDataUse");
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

QWidget* ScheduleScreen::_startStopButton(bool running, QWidget* parent) {
    const QColor ink = tarvikTheme().onPrimary;
    if (running) {
        auto* stop =
            named(new ActionButton(QStringLiteral("Stop monitoring"), ButtonKind::primary, parent),
                  "monitorStop");
        stop->setIcon(tarvikIcon(Icon::stop, ink, 20));
        stop->setIconSize(QSize(20, 20));
        connect(stop, &QPushButton::clicked, this, &ScheduleScreen::_stop);
        return stop;
    }
    auto* start =
        named(new ActionButton(QStringLiteral("Start monitoring"), ButtonKind::primary, parent),
              "monitorStart");
    start->setIcon(tarvikIcon(Icon::play, ink, 20));
    start->setIconSize(QSize(20, 20));
    start->setEnabled(!_starting);
    connect(start, &QPushButton::clicked, this, [this] { _start(); });
    return start;
}

void ScheduleScreen::_addLiveSection(const MonitorSessionStatus& status,
                                     const std::optional<MonitorSnapshot>& snapshot,
                                     QBoxLayout* column, QWidget* parent) {
    const QDateTime now = _clock();
    column->addSpacing(4);
    column->addWidget(
        named(textLabel(monitorStatusLine(status), Tone::accent, TextSize::body, parent),
              "monitorStatusLine"));
    if (!snapshot) {
        return;
    }
    // Once the session has ended, the set-up is open again above: the newest runs come before
    // the last alert, so that they stay in view at the smallest window.
    const bool stopped = status.phase == MonitorSessionPhase::stopped;
    if (snapshot->lastAlert && !stopped) {
        column->addWidget(new MonitorAlertCard(*snapshot->lastAlert, now, parent));
    }
    // What the series says; once the session has ended the status line says that instead.
    if (!stopped) {
        column->addWidget(named(textLabel(monitorProgressLine(snapshot->assessment), Tone::normal,
                                          TextSize::body, parent),
                                "monitorProgressLine"));
    }
    QList<double> downloads;
    for (const MonitorSample& sample : snapshot->samples) {
        if (sample.isMeasured()) {
            downloads << *sample.downloadMbps;
        }
    }
    if (downloads.size() >= 2) {
        auto* chart = named(new Sparkline(32, parent), "monitorChart");
        chart->setAccessibleName(QStringLiteral("Download of the measured runs"));
        chart->setValueFormat([](double mbps) { return formatMbps(mbps); });
        chart->setValues(downloads);
        column->addWidget(chart);
    } else {
        column->addWidget(
            named(textLabel(QStringLiteral("The chart appears once there are two measured runs."),
                            Tone::muted, TextSize::small, parent),
                  "monitorChartPlaceholder"));
    }
    column->addWidget(named(textLabel(countLine(*snapshot), Tone::muted, TextSize::small, parent),
                            "monitorCountLine"));
    const qsizetype first = std::max<qsizetype>(0, snapshot->samples.size() - kListedRuns);
    for (qsizetype i = snapshot->samples.size() - 1; i >= first; --i) {
        column->addWidget(new MonitorSampleRow(snapshot->samples.at(i), now, parent));
    }
    if (snapshot->lastAlert && stopped) {
        column->addWidget(new MonitorAlertCard(*snapshot->lastAlert, now, parent));
    }
}

}  // namespace tarvik
