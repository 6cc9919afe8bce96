#include "internet/ui/internet_result_screen.h"

#include "core/format.h"
#include "internet/internet_controller.h"
#include "internet/internet_copy.h"
#include "internet/ui/bottleneck_card.h"
#include "internet/ui/bufferbloat_card.h"
#include "internet/ui/details_card.h"
#include "internet/ui/internet_disclosure_dialog.h"
#include "internet/ui/internet_test_screen.h"
#include "internet/ui/stat_tile.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/labels.h"
#include "widgets/navigation_stack.h"
#include "widgets/navigator.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QHBoxLayout* pair(QWidget* left, QWidget* right) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

QWidget* tile(const char* name, const QString& label, const QString& value, QWidget* parent) {
    auto* t = new StatTile(label, value, parent);
    t->setObjectName(QString::fromLatin1(name));
    return t;
}

// The public address and the edge that served the test, or that neither is known.
Card* contextCard(const std::optional<CloudflareTrace>& trace, QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("contextCard"));
    const std::optional<QString> line = edgeAndIpLine(trace);
    if (!line) {
        auto* none = textLabel(QStringLiteral("Public IP unavailable for this run."), Tone::muted,
                               TextSize::body, card);
        none->setObjectName(QStringLiteral("contextLine"));
        card->body()->addWidget(none);
        return card;
    }
    auto* shown = textLabel(*line, Tone::normal, TextSize::body, card);
    shown->setObjectName(QStringLiteral("contextLine"));
    shown->setProperty("figure", true);
    auto* note = textLabel(
        QStringLiteral("The edge code identifies the Cloudflare location that served this test, "
                       "not a city. Tarvik is not told your ISP."),
        Tone::muted, TextSize::small, card);
    note->setObjectName(QStringLiteral("contextNote"));
    card->body()->addWidget(shown);
    card->body()->addWidget(note);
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
}

void InternetResultScreen::_rebuild() {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    if (_controller.result()) {
        _addTiles(column);
        _addCards(column);
        _addButtons(column);
    }
    column->addStretch();
    setBody(content);
}

void InternetResultScreen::_addTiles(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    const InternetTestResult& result = *_controller.result();
    column->addLayout(pair(
        tile("statDownload", QStringLiteral("Download"), formatMbps(result.downloadMbps), parent),
        tile("statUpload", QStringLiteral("Upload"), formatMbps(result.uploadMbps), parent)));
    column->addLayout(
        pair(tile("statPing", QStringLiteral("Ping"), formatMs(result.pingMs), parent),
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
    column->addWidget(new BufferbloatCard(result.latency, parent));
    column->addWidget(contextCard(_controller.trace(), parent));
    auto* details = new DetailsCard(result, _controller.networkId(), _controller.networkType(),
                                    _detailsExpanded, parent);
    connect(details, &DetailsCard::toggled, this,
            [this](bool expanded) { _detailsExpanded = expanded; });
    column->addWidget(details);
}

void InternetResultScreen::_addButtons(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    auto* again = new ActionButton(QStringLiteral("Test Again"), ButtonKind::outlined, parent);
    again->setObjectName(QStringLiteral("internetTestAgain"));
    auto* done = new ActionButton(QStringLiteral("Done"), ButtonKind::primary, parent);
    done->setObjectName(QStringLiteral("internetDone"));
    connect(again, &QPushButton::clicked, this, &InternetResultScreen::_testAgain);
    connect(done, &QPushButton::clicked, this, &InternetResultScreen::_done);
    column->addSpacing(4);
    column->addLayout(pair(again, done));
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
