#include "internet/ui/internet_result_screen.h"

#include "core/format.h"
#include "internet/internet_controller.h"
#include "internet/internet_copy.h"
#include "internet/ui/bottleneck_card.h"
#include "internet/ui/details_card.h"
#include "internet/ui/internet_disclosure_dialog.h"
#include "internet/ui/internet_test_screen.h"
#include "internet/ui/stat_tile.h"
#include "widgets/action_button.h"
#include "widgets/bufferbloat_card.h"
#include "widgets/card.h"
#include "widgets/labels.h"
#include "widgets/navigation_stack.h"
#include "widgets/navigator.h"
#include "widgets/side_by_side.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QWidget* tile(const char* name, const QString& label, const QString& value, QWidget* parent) {
    auto* t = new StatTile(label, value, parent);
    t->setObjectName(QString::fromLatin1(name));
    return t;
}

// The public address and the edge that served the test, that it is being looked up, or that
// neither is known. Each state has a line and a note of about the same length, so the card keeps
// its height when the answer arrives and nothing below it moves.
Card* contextCard(TraceLookup lookup, const std::optional<CloudflareTrace>& trace,
                  QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("contextCard"));
    const std::optional<QString> line = edgeAndIpLine(trace);
    const bool looking = lookup == TraceLookup::pending || lookup == TraceLookup::none;
    QString text = QStringLiteral("Public IP unavailable for this run.");
    QString note = QStringLiteral(
        "The speed-test service did not say which public address or location served this test. "
        "Tarvik is not told your ISP.");
    if (line) {
        text = *line;
        note = QStringLiteral(
            "The edge code identifies the Cloudflare location that served this test, not a "
            "city. Tarvik is not told your ISP.");
    } else if (looking) {
        text = QStringLiteral("Looking up the public address\u2026");
        note = QStringLiteral(
            "Tarvik asks the speed-test service which public address and location served this "
            "test. It is not told your ISP.");
    }
    auto* shown = textLabel(text, line ? Tone::normal : Tone::muted, TextSize::body, card);
    shown->setObjectName(QStringLiteral("contextLine"));
    shown->setProperty("figure", line.has_value());
    auto* said = textLabel(note, Tone::muted, TextSize::small, card);
    said->setObjectName(QStringLiteral("contextNote"));
    card->body()->addWidget(shown);
    card->body()->addWidget(said);
    return card;
}

}  // namespace

InternetResultScreen::InternetResultScreen(const ScreenContext& context,
                                           InternetController& controller,
                                           SettingsService& settings, QWidget* parent)
    : Screen(context, QStringLiteral("Internet Result"), parent),
      _controller(controller),
      _settings(settings) {
    setObjectName(QStringLiteral("internetResultScreen"));
    titleBar()->addAction(aboutTestAction(this));
    connect(&_controller, &InternetController::changed, this,
            &InternetResultScreen::refreshWhenVisible);
    _rebuild();
    _addButtons();
}

void InternetResultScreen::_rebuild() {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    if (_controller.result()) {
        _addTiles(column);
        _addCards(column);
    }
    column->addStretch();
    setBody(content);
}

void InternetResultScreen::_addTiles(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    const InternetTestResult& result = *_controller.result();
    column->addLayout(sideBySide(
        tile("statDownload", QStringLiteral("Download"), formatMbps(result.downloadMbps), parent),
        tile("statUpload", QStringLiteral("Upload"), formatMbps(result.uploadMbps), parent)));
    column->addLayout(sideBySide(
        tile("statPing", QStringLiteral("Ping"), formatMs(result.pingMs), parent),
        tile("statJitter", QStringLiteral("Jitter"), formatMs(result.jitterMs), parent)));
}

void InternetResultScreen::_addCards(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    const InternetTestResult& result = *_controller.result();
    auto* bottleneck =
        new BottleneckCard(_controller.bottleneck(), _controller.comparing(), parent);
    connect(bottleneck, &BottleneckCard::runLanTestRequested, this,
            [this] { navigator().open(Destination::lanDiscovery); });
    column->addWidget(bottleneck);
    column->addWidget(new BufferbloatCard(result.latency, result.rpm, parent));
    column->addWidget(contextCard(_controller.traceLookup(), _controller.trace(), parent));
    auto* details = new DetailsCard(result, _controller.networkId(), _controller.networkType(),
                                    _detailsExpanded, parent);
    connect(details, &DetailsCard::toggled, this,
            [this](bool expanded) { _detailsExpanded = expanded; });
    column->addWidget(details);
}

void InternetResultScreen::_addButtons() {
    // Pinned under the cards: in view when the result first appears, however the cards grow.
    auto* parent = new QWidget;
    parent->setObjectName(QStringLiteral("internetResultActions"));
    auto* again = new ActionButton(QStringLiteral("Test Again"), ButtonKind::outlined, parent);
    again->setObjectName(QStringLiteral("internetTestAgain"));
    auto* done = new ActionButton(QStringLiteral("Done"), ButtonKind::primary, parent);
    done->setObjectName(QStringLiteral("internetDone"));
    connect(again, &QPushButton::clicked, this, &InternetResultScreen::_testAgain);
    connect(done, &QPushButton::clicked, this, &InternetResultScreen::_done);
    QHBoxLayout* row = sideBySide(again, done);
    row->setContentsMargins(0, 0, 0, 0);
    parent->setLayout(row);
    setFooter(parent);
}

void InternetResultScreen::_testAgain() {
    disconnect(&_controller, nullptr, this, nullptr);
    _controller.reset();
    navigation().replace(new InternetTestScreen(context(), _controller, _settings));
}

void InternetResultScreen::_done() {
    disconnect(&_controller, nullptr, this, nullptr);
    _controller.reset();
    navigation().popToFirst();
}

}  // namespace tarvik
