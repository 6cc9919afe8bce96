#include "server/ui/server_screen.h"

#include "core/format.h"
#include "server/server_controller.h"
#include "server/tarvik_advertiser.h"
#include "widgets/accessibility.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/list_tile.h"
#include "widgets/qr_code.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvik {

namespace {

const QString kSameHostNote = QStringLiteral(
    "This measured the software path inside this device, not your network. Run Tarvik on a "
    "second device and test against that for a real LAN figure.");

QCoro::Task<> startThenEngage(ServerController* controller, QPointer<QObject> screen,
                              RealForegroundKeeper* keeper) {
    co_await controller->start();
    if (screen && controller->state() == ServerState::running) {
        keeper->engage();
    }
}

QCoro::Task<> stopThenDisengage(ServerController* controller, QPointer<QObject> screen,
                                RealForegroundKeeper* keeper) {
    co_await controller->stop();
    if (screen) {
        keeper->disengage();
    }
}

QWidget* resultEntry(const ServerController& controller, const TestResultRecord& result,
                     QWidget* parent) {
    QString subtitle = QStringLiteral("ping %1 ms").arg(formatWhole(result.pingMs));
    if (controller.isSameHostResult(result)) {
        subtitle += QStringLiteral("\nBoth ends of this test were this device. ") + kSameHostNote;
    }
    auto* entry =
        new ListTile({.title = result.deviceName,
                      .subtitle = subtitle,
                      .trailing = QStringLiteral("%1 / %2 Mbps")
                                      .arg(formatWhole(result.dlMbps), formatWhole(result.ulMbps))},
                     parent);
    entry->setObjectName(QStringLiteral("serverResult"));
    return entry;
}

}  // namespace

ServerScreen::ServerScreen(const ScreenContext& context, ServerController& controller,
                           RealForegroundKeeper keeper, QWidget* parent)
    : Screen(context, QStringLiteral("Server Mode"), parent),
      _controller(controller),
      _keeper(keeper) {
    setObjectName(QStringLiteral("serverScreen"));
    connect(&_controller, &ServerController::changed, this, &ServerScreen::refreshWhenVisible);
    _rebuild();
}

void ServerScreen::onRemoved() {
    // Leaving always stops the server and lets the machine sleep again.
    disconnect(&_controller, nullptr, this, nullptr);
    _controller.stop();
    _keeper.disengage();
}

void ServerScreen::_start() {
    startThenEngage(&_controller, this, &_keeper);
}

void ServerScreen::_stop() {
    stopThenDisengage(&_controller, this, &_keeper);
}

void ServerScreen::_rebuild() {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    switch (_controller.state()) {
        case ServerState::idle:
            _buildIdle(column);
            break;
        case ServerState::starting:
            _buildStarting(column);
            break;
        case ServerState::error:
            _buildError(column);
            break;
        case ServerState::running:
            _buildRunning(column);
            break;
    }
    column->addStretch();
    setBody(content);
}

void ServerScreen::_buildIdle(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("serverIdleCard"));
    card->body()->addWidget(textLabel(
        QStringLiteral("Turn this device into a test server. Other devices on the same Wi-Fi can "
                       "scan the QR code or open the URL to run a speed test against it."),
        Tone::normal, TextSize::body, card));
    column->addWidget(card);
    auto* start = new ActionButton(QStringLiteral("Start"), ButtonKind::primary, parent);
    start->setObjectName(QStringLiteral("serverStart"));
    start->setAccessibleName(QStringLiteral("Start server"));
    connect(start, &QPushButton::clicked, this, &ServerScreen::_start);
    column->addWidget(start);
}

void ServerScreen::_buildStarting(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    column->addSpacing(48);
    column->addWidget(new Spinner(36, tarvikTheme().primary, parent), 0, Qt::AlignHCenter);
    auto* label =
        textLabel(QStringLiteral("Starting server\u2026"), Tone::muted, TextSize::body, parent);
    label->setObjectName(QStringLiteral("serverStarting"));
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
}

void ServerScreen::_buildError(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* card = new Card(parent);
    auto* message = textLabel(_controller.errorMessage().value_or(
                                  QStringLiteral("Something went wrong starting the server.")),
                              Tone::error, TextSize::body, card);
    message->setObjectName(QStringLiteral("serverError"));
    card->body()->addWidget(message);
    column->addWidget(card);
    auto* retry = new ActionButton(QStringLiteral("Retry"), ButtonKind::primary, parent);
    retry->setObjectName(QStringLiteral("serverRetry"));
    connect(retry, &QPushButton::clicked, this, &ServerScreen::_start);
    column->addWidget(retry);
}

void ServerScreen::_buildRunning(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    const TarvikTheme& theme = tarvikTheme();
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("serverRunningCard"));
    card->body()->setSpacing(12);
    const std::optional<QString> url = _controller.serverUrl();
    if (!url) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* icon = new QLabel(card);
        icon->setObjectName(QStringLiteral("serverNoNetworkIcon"));
        icon->setPixmap(tarvikIcon(Icon::wifiOff, theme.muted, 28).pixmap(28, 28));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = textLabel(
            QStringLiteral("Server is running on port %1, but no network address was found. "
                           "Connect this device to Wi-Fi, then stop and start the server again.")
                .arg(_controller.port().value_or(0)),
            Tone::normal, TextSize::body, card);
        text->setObjectName(QStringLiteral("serverNoNetwork"));
        row->addWidget(text, 1);
        card->body()->addLayout(row);
    } else {
        auto* qr = new QrCode(card);
        qr->setObjectName(QStringLiteral("serverQrCode"));
        qr->setText(*url);
        card->body()->addWidget(qr, 0, Qt::AlignHCenter);
        auto* urlLabel = textLabel(*url, Tone::accent, TextSize::large, card);
        urlLabel->setObjectName(QStringLiteral("serverUrl"));
        urlLabel->setAlignment(Qt::AlignHCenter);
        urlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        card->body()->addWidget(urlLabel);
        card->body()->addWidget(textLabel(
            QStringLiteral("Keep this screen open \u2014 the server stops if the app is closed."),
            Tone::normal, TextSize::body, card));
        card->body()->addWidget(
            textLabel(QStringLiteral("No second device? Open this address in this device\u2019s "
                                     "own browser to run the test from there."),
                      Tone::muted, TextSize::body, card));
        const QStringList candidates = _controller.lanCandidates();
        if (candidates.size() > 1) {
            auto* picker = new QWidget(card);
            picker->setObjectName(QStringLiteral("serverAddressPicker"));
            readAsGroup(picker, QStringLiteral("Server address"));
            auto* pickerColumn = new QVBoxLayout(picker);
            pickerColumn->setContentsMargins(0, 4, 0, 0);
            pickerColumn->addWidget(
                textLabel(QStringLiteral("Devices can't reach this? Try another address"),
                          Tone::muted, TextSize::small, picker));
            auto* chips = new QGridLayout;
            chips->setHorizontalSpacing(8);
            chips->setVerticalSpacing(8);
            for (int i = 0; i < candidates.size(); ++i) {
                const QString& address = candidates[i];
                auto* chip =
                    new ChoiceChip(address, _controller.selectedLanIp() == address, picker);
                chip->setObjectName(QStringLiteral("addressChip"));
                connect(chip, &ChoiceChip::chosen, this,
                        [this, address] { _controller.selectLanIp(address); });
                chips->addWidget(chip, i / 2, i % 2);
            }
            chips->setColumnStretch(2, 1);
            pickerColumn->addLayout(chips);
            card->body()->addWidget(picker);
        }
    }
    if (!_controller.advertiseFailure().isEmpty()) {
        // Invisible to discovery: other devices must be told the address.
        auto* unannounced = textLabel(
            QStringLiteral("Not announced on the network (%1), so other devices will not find "
                           "this server by themselves: enter its address on them instead.")
                .arg(advertiseFailureReason(_controller.advertiseFailure())),
            Tone::error, TextSize::small, card);
        unannounced->setObjectName(QStringLiteral("serverNotAnnounced"));
        card->body()->addWidget(unannounced);
    }
    if (const auto& owner = _controller.busyOwnerIp()) {
        auto* chip = new ChoiceChip(QStringLiteral("Testing now: ") + *owner, false, card);
        chip->setObjectName(QStringLiteral("serverTestingNow"));
        chip->setInformational();
        card->body()->addWidget(chip, 0, Qt::AlignLeft);
    }
    card->body()->addWidget(textLabel(
        QStringLiteral("Your OS may ask to allow network access the first time \u2014 allow it so "
                       "other devices can reach this server."),
        Tone::muted, TextSize::small, card));
    column->addWidget(card);
    _buildRecentResults(column);
    auto* stop = new ActionButton(QStringLiteral("Stop"), ButtonKind::outlined, parent);
    stop->setObjectName(QStringLiteral("serverStop"));
    stop->setAccessibleName(QStringLiteral("Stop server"));
    connect(stop, &QPushButton::clicked, this, &ServerScreen::_stop);
    column->addWidget(stop);
}

void ServerScreen::_buildRecentResults(QVBoxLayout* column) {
    const QList<TestResultRecord>& results = _controller.recentResults();
    if (results.isEmpty()) {
        return;
    }
    QWidget* parent = column->parentWidget();
    auto* heading =
        textLabel(QStringLiteral("Recent results"), Tone::normal, TextSize::title, parent);
    heading->setObjectName(QStringLiteral("serverRecentResults"));
    column->addWidget(heading);
    for (const TestResultRecord& result : results) {  // the controller keeps them newest first
        column->addWidget(resultEntry(_controller, result, parent));
    }
}

}  // namespace tarvik
