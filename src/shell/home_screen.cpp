#include "shell/home_screen.h"

#include "core/format.h"
#include "core/relative_time.h"
#include "history/history_store.h"
#include "monitor/monitor_controller.h"
#include "monitor/monitor_copy.h"
#include "shell/shell_log.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/list_tile.h"
#include "widgets/navigation_stack.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/tool_grid.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvik {

namespace {

struct ToolEntry {
    const char* key;
    Icon icon;
    QString title;
    QString subtitle;
    Destination destination;
};

QList<ToolEntry> toolTiles() {
    return {
        {"toolInternet", Icon::internet, QStringLiteral("Internet Speed"),
         QStringLiteral("Your connection to the wider internet"), Destination::internetTest},
        {"toolDevices", Icon::devices, QStringLiteral("Devices"),
         QStringLiteral("What's on this network right now"), Destination::devices},
        {"toolPingMonitor", Icon::ping, QStringLiteral("Ping Monitor"),
         QStringLiteral("Watch for drops, not just slowness"), Destination::pingMonitor},
        {"toolMonitoring", Icon::monitoring, QStringLiteral("Monitoring"),
         QStringLiteral("Scheduled re-tests that spot regressions"), Destination::schedule},
        {"toolHistory", Icon::history, QStringLiteral("History"),
         QStringLiteral("Past results on this device"), Destination::history},
        {"toolSettings", Icon::settings, QStringLiteral("Settings"),
         QStringLiteral("Device name and app info"), Destination::settings},
    };
}

Card* toolTile(const ToolEntry& tool, bool available, QWidget* parent) {
    auto* tile = new Card(parent);
    tile->setObjectName(QString::fromLatin1(tool.key));
    tile->setAccessibleName(tool.title);
    tile->setAccessibleDescription(tool.subtitle);
    tile->setClickable(available);
    tile->setEnabled(available);
    tile->body()->setContentsMargins(14, 12, 14, 12);
    tile->body()->setSpacing(4);
    auto* icon = new QLabel(tile);
    // A tool this build does not have yet is shown, dimmed, so the grid keeps its shape.
    const TarvikTheme& theme = tarvikTheme();
    icon->setPixmap(
        tarvikIcon(tool.icon, available ? theme.primary : theme.muted, 24).pixmap(24, 24));
    auto* title = new ElidedLabel(tool.title, 1, tile);
    title->setObjectName(QStringLiteral("tileTitle"));
    title->setProperty("textSize", QStringLiteral("heading"));
    title->setProperty("tone", available ? QStringLiteral("normal") : QStringLiteral("muted"));
    auto* subtitle = new ElidedLabel(tool.subtitle, 2, tile);
    subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    subtitle->setProperty("tone", QStringLiteral("muted"));
    subtitle->setProperty("textSize", QStringLiteral("small"));
    tile->body()->addWidget(icon);
    tile->body()->addWidget(title);
    tile->body()->addWidget(subtitle);
    tile->body()->addStretch();
    return tile;
}

}  // namespace

HomeScreen::HomeScreen(const ScreenContext& context, HistoryStore& history,
                       MonitorController* monitor, QWidget* parent)
    : Screen(context, QStringLiteral("Tarvik"), parent), _history(history), _monitor(monitor) {
    setObjectName(QStringLiteral("homeScreen"));
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);

    auto* primary = new Card(content);
    primary->setObjectName(QStringLiteral("homePrimaryAction"));
    primary->setHighlighted(true);
    primary->setAccessibleName(QStringLiteral("Test Speed"));  // not its overline
    primary->body()->setContentsMargins(18, 18, 18, 18);
    auto* overline =
        textLabel(QStringLiteral("DEVICE TO DEVICE"), Tone::accent, TextSize::small, primary);
    overline->setProperty("role", QStringLiteral("overline"));
    primary->body()->addWidget(overline);
    primary->body()->addWidget(
        textLabel(QStringLiteral("Test Speed"), Tone::normal, TextSize::large, primary));
    primary->body()->addWidget(textLabel(
        QStringLiteral("The real speed between two devices on your own network \u2014 no internet "
                       "involved."),
        Tone::muted, TextSize::body, primary));
    primary->body()->addSpacing(4);
    auto* startTest = new ActionButton(QStringLiteral("Start Test"), ButtonKind::primary, primary);
    startTest->setObjectName(QStringLiteral("homeStartTest"));
    primary->body()->addWidget(startTest);
    connect(startTest, &QPushButton::clicked, this, &HomeScreen::_openDiscovery);
    // The card answers a click anywhere, but Start Test is its one stop for Tab and screen
    // readers.
    primary->delegateTo(startTest);
    column->addWidget(primary);

    auto* server = new ListTile(
        {.leading = tarvikIcon(Icon::server, tarvikTheme().primary),
         .title = QStringLiteral("Start Server"),
         .subtitle = QStringLiteral("Make this device the one another device tests against."),
         .trailingIcon = tarvikIcon(Icon::chevronRight, tarvikTheme().muted)},
        content);
    server->setObjectName(QStringLiteral("homeServerAction"));
    server->setClickable(true);
    connect(server, &Card::clicked, this, &HomeScreen::_openServer);
    column->addWidget(server);

    _historyPreview = textLabel(QString(), Tone::muted, TextSize::body, content);
    _historyPreview->setObjectName(QStringLiteral("homeHistoryPreview"));
    _historyPreview->hide();
    column->addWidget(_historyPreview);

    auto* section = new QHBoxLayout;
    auto* label = textLabel(QStringLiteral("MORE TOOLS"), Tone::muted, TextSize::small, content);
    label->setProperty("role", QStringLiteral("sectionLabel"));
    label->setWordWrap(false);
    section->addWidget(label);
    section->addWidget(horizontalRule(content), 1, Qt::AlignVCenter);
    column->addSpacing(4);
    column->addLayout(section);

    auto* grid = new ToolGrid(content);
    grid->setObjectName(QStringLiteral("homeToolGrid"));
    for (const ToolEntry& tool : toolTiles()) {
        const bool available = navigator().canOpen(tool.destination);
        Card* tile = toolTile(tool, available, grid);
        if (tool.destination == Destination::schedule) {
            _monitoringSubtitle = tile->findChild<ElidedLabel*>(QStringLiteral("tileSubtitle"));
            _monitoringDefault = tool.subtitle;
        }
        if (available) {
            connect(tile, &Card::clicked, this,
                    [this, to = tool.destination] { navigator().open(to); });
        }
        grid->addTile(tile);
    }
    column->addWidget(grid);
    column->addStretch();
    setBody(content);
    refreshHistoryPreview();
    if (_monitor != nullptr) {
        connect(_monitor, &MonitorController::changed, this, &HomeScreen::_showMonitoring);
        _showMonitoring();
    }
}

void HomeScreen::_showMonitoring() {
    if (_monitoringSubtitle == nullptr) {
        return;
    }
    const std::optional<MonitorTarget>& target = _monitor->target();
    const std::optional<MonitorAlert> standing = _monitor->standingAlert();
    const QString line =
        target ? monitorTileLine(_monitor->status(), target->kind, _monitor->targetName(), standing)
               : QString();
    _monitoringSubtitle->setFullText(line.isEmpty() ? _monitoringDefault : line);
    // A standing alert reads in the alert colour; how a session stands, in the accent.
    const QString tone = line.isEmpty() ? QStringLiteral("muted")
                         : standing     ? QStringLiteral("error")
                                        : QStringLiteral("accent");
    if (_monitoringSubtitle->property("tone").toString() != tone) {
        _monitoringSubtitle->setProperty("tone", tone);
        _monitoringSubtitle->style()->unpolish(_monitoringSubtitle);
        _monitoringSubtitle->style()->polish(_monitoringSubtitle);
    }
}

void HomeScreen::refreshHistoryPreview() {
    QList<HistoryEntry> newest;
    try {
        newest = _history.allEntries(1);
    } catch (const std::exception& e) {
        qCDebug(shellLog).noquote() << "HomeScreen: history read failed:" << e.what();
    }
    if (newest.isEmpty()) {
        _historyPreview->hide();
        return;
    }
    const HistoryEntry& entry = newest.front();
    _historyPreview->setText(QStringLiteral("Last test: %1/%2 Mbps with %3 \u2022 %4")
                                 .arg(formatWhole(entry.dlMbps), formatWhole(entry.ulMbps),
                                      entry.peerName, relativeTime(entry.createdAt)));
    _historyPreview->show();
}

void HomeScreen::onRevealed() {
    refreshHistoryPreview();
}

void HomeScreen::_openDiscovery() {
    navigator().open(Destination::lanDiscovery);
}

void HomeScreen::_openServer() {
    navigator().open(Destination::lanServer);
}

}  // namespace tarvik
