#include "client/ui/discovery_screen.h"

#include "client/client_controller.h"
#include "client/ui/live_test_screen.h"
#include "client/ui/manual_ip_dialog.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/list_tile.h"
#include "widgets/navigation_stack.h"
#include "widgets/notice_card.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Browsing is best effort: without an mDNS daemon typed-in servers still work; the controller
// keeps the failure for the notice.
QCoro::Task<> ignoringFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const std::exception&) {
    }
}

}  // namespace

DiscoveryScreen::DiscoveryScreen(const ScreenContext& context, ClientController& controller,
                                 QWidget* parent)
    : Screen(context, QStringLiteral("Find a Server"), parent), _controller(controller) {
    setObjectName(QStringLiteral("discoveryScreen"));
    connect(&_controller, &ClientController::changed, this, &DiscoveryScreen::refreshWhenVisible);
    _rebuild();
    ignoringFailure(_controller.startBrowsing());
}

void DiscoveryScreen::onRemoved() {
    disconnect(&_controller, nullptr, this, nullptr);
    ignoringFailure(_controller.stopBrowsing());
}

QList<DiscoveredServer> DiscoveryScreen::_knownServers() const {
    QList<DiscoveredServer> servers = _controller.discovery().servers();
    for (const DiscoveredServer& manual : _controller.manualServers()) {
        if (!servers.contains(manual)) {
            servers.append(manual);
        }
    }
    sortByName(servers);
    return servers;
}

void DiscoveryScreen::_rebuild() {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    const QList<DiscoveredServer> servers = _knownServers();
    switch (_controller.browseState()) {
        case BrowseState::unavailable:
            column->addWidget(_buildUnavailableNotice(content));
            break;
        case BrowseState::starting:
        case BrowseState::browsing:
            column->addWidget(_buildSearchingLine(content));
            break;
        case BrowseState::stopped:
            break;
    }
    if (servers.isEmpty()) {
        column->addWidget(_buildEmptyCard(content));
    }
    for (const DiscoveredServer& server : servers) {
        column->addWidget(_buildServerCard(server, content));
    }
    auto* manual =
        new ActionButton(QStringLiteral("Enter IP manually"), ButtonKind::outlined, content);
    manual->setObjectName(QStringLiteral("discoveryEnterIp"));
    connect(manual, &QPushButton::clicked, this, &DiscoveryScreen::_enterIpManually);
    column->addWidget(manual);
    column->addStretch();
    auto* start = new ActionButton(QStringLiteral("Start Test"), ButtonKind::primary, content);
    start->setObjectName(QStringLiteral("discoveryStartTest"));
    // Only a server on the list: a selection that has dropped off it would be tested unseen.
    start->setEnabled(_listedSelection(servers).has_value());
    connect(start, &QPushButton::clicked, this, &DiscoveryScreen::_startTest);
    column->addWidget(start);
    setBody(content);
}

QString DiscoveryScreen::unavailableReason(const QString& failure) {
    if (failure.contains(QLatin1String("avahi-daemon")) ||
        failure.contains(QLatin1String("Daemon not running"), Qt::CaseInsensitive)) {
        return QStringLiteral(
            "This device\u2019s mDNS service, avahi-daemon, is not running, so "
            "servers on the network cannot be found by name.");
    }
    QString detail = failure;
    detail.remove(QRegularExpression(QStringLiteral("^mDNS: ")));
    return QStringLiteral("This device\u2019s mDNS service could not search the network (%1).")
        .arg(detail.isEmpty() ? QStringLiteral("no reason given") : detail);
}

QWidget* DiscoveryScreen::_buildUnavailableNotice(QWidget* parent) const {
    auto* notice = new NoticeCard(
        tarvikIcon(Icon::searchOff, tarvikTheme().muted),
        QStringLiteral("Automatic discovery is unavailable"),
        unavailableReason(_controller.browseFailure()) +
            QStringLiteral(" Type the server\u2019s address with Enter IP manually below; its "
                           "server screen shows it."),
        parent);
    notice->setObjectName(QStringLiteral("discoveryUnavailable"));
    return notice;
}

QWidget* DiscoveryScreen::_buildSearchingLine(QWidget* parent) const {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("discoverySearching"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    row->addWidget(new Spinner(14, tarvikTheme().primary, line));
    row->addWidget(textLabel(QStringLiteral("Searching this network for Tarvik servers\u2026"),
                             Tone::muted, TextSize::small, line),
                   1);
    return line;
}

QWidget* DiscoveryScreen::_buildEmptyCard(QWidget* parent) const {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("discoveryEmpty"));
    card->body()->setSpacing(10);
    auto* icon = new QLabel(card);
    icon->setPixmap(tarvikIcon(Icon::wifiSearch, tarvikTheme().muted, 36).pixmap(36, 36));
    card->body()->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = textLabel(QStringLiteral("No Tarvik server found yet"), Tone::normal,
                            TextSize::title, card);
    title->setAlignment(Qt::AlignHCenter);
    card->body()->addWidget(title);
    auto* text = textLabel(
        QStringLiteral("Open Tarvik on a second device on the same network and click Start "
                       "Server. It shows up here within a few seconds \u2014 or type its address "
                       "with Enter IP manually below."),
        Tone::muted, TextSize::body, card);
    text->setAlignment(Qt::AlignHCenter);
    card->body()->addWidget(text);
    card->body()->addWidget(horizontalRule(card));
    auto* hint = textLabel(
        QStringLiteral("Only have this device? Go back and click Start Server here, then open the "
                       "address it shows in this device\u2019s own web browser. The test runs "
                       "between the browser and the app, on the same device."),
        Tone::muted, TextSize::small, card);
    hint->setObjectName(QStringLiteral("discoverySingleDeviceHint"));
    card->body()->addWidget(hint);
    return card;
}

QWidget* DiscoveryScreen::_buildServerCard(const DiscoveredServer& server, QWidget* parent) {
    const TarvikTheme& theme = tarvikTheme();
    const bool selected = _controller.selected() == server;
    QStringList subtitle;
    if (!server.model.isEmpty()) {
        subtitle << server.model;
    }
    subtitle << server.host + u':' + QString::number(server.port);
    auto* card = new ListTile({.leading = selected ? tarvikIcon(Icon::check, theme.primary)
                                                   : tarvikIcon(Icon::server, theme.muted),
                               .title = server.name.isEmpty() ? server.host : server.name,
                               .subtitle = subtitle.join(QStringLiteral(" \u2022 "))},
                              parent);
    card->setObjectName(QStringLiteral("discoveryServer"));
    card->setClickable(true);
    card->setSelected(selected);
    connect(card, &Card::clicked, this, [this, server] { _controller.select(server); });
    return card;
}

void DiscoveryScreen::_enterIpManually() {
    auto* dialog = new ManualIpDialog(_controller, window());
    dialog->open();
}

std::optional<DiscoveredServer> DiscoveryScreen::_listedSelection(
    const QList<DiscoveredServer>& listed) const {
    const std::optional<DiscoveredServer>& selected = _controller.selected();
    if (selected && listed.contains(*selected)) {
        return selected;
    }
    return std::nullopt;
}

void DiscoveryScreen::_startTest() {
    if (!_listedSelection(_knownServers())) {
        return;
    }
    _controller.runTest();
    navigation().push(new LiveTestScreen(context(), _controller));
}

}  // namespace tarvik
