#include "client/ui/result_screen.h"

#include "client/client_controller.h"
#include "client/ui/live_test_screen.h"
#include "widgets/action_button.h"
#include "widgets/bufferbloat_card.h"
#include "widgets/card.h"
#include "widgets/fitted_figure.h"
#include "widgets/labels.h"
#include "widgets/navigation_stack.h"
#include "widgets/side_by_side.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// A figure with its label: the value with exactly one decimal, a space and the unit.
QWidget* statTile(const QString& key, const QString& label, double value, const QString& unit,
                  QWidget* parent) {
    auto* tile = new Card(parent);
    tile->setObjectName(key);
    tile->body()->addWidget(textLabel(label, Tone::muted, TextSize::body, tile));
    // Shrinks rather than being cut: 10 GbE figures and beyond fit a narrow window.
    auto* figure =
        new FittedFigure(QString::number(value, 'f', 1) + u' ' + unit, 24, Tone::normal, tile);
    figure->setObjectName(QStringLiteral("statValue"));
    tile->body()->addWidget(figure);
    return tile;
}

// How the test's load moved the round trip: the grade, responsiveness and medians per phase.
QWidget* latencyCard(const TestProgress& result, QWidget* parent) {
    auto* card = new BufferbloatCard(*result.latency, result.rpm, parent);
    card->setObjectName(QStringLiteral("lanBufferbloatCard"));
    const QString grade = result.latency->grade ? gradeLetter(*result.latency->grade)
                                                : QStringLiteral("not measured");
    card->setAccessibleName(QStringLiteral("Latency under load, grade ") + grade);
    return card;
}

}  // namespace

QString ResultScreen::verdict(double d, bool sameHost) {
    if (sameHost) {
        return QStringLiteral("Both ends of this test were this device");
    }
    if (d >= 400) {
        return QStringLiteral("Great for heavy multi-device use");
    }
    if (d >= 100) {
        return QStringLiteral("Fast file copies and 4K on several screens");
    }
    if (d >= 25) {
        return QStringLiteral("Solid 4K streaming between these devices");
    }
    if (d >= 10) {
        return QStringLiteral("Fine for HD streaming and browsing");
    }
    return QStringLiteral("May struggle with video \u2014 check signal or move closer");
}

QString ResultScreen::peerLine(const ServerIdentity& identity) {
    const QString type = identity.networkType.trimmed();
    if (type.isEmpty() || type == QLatin1String("unknown")) {
        return QStringLiteral("to ") + identity.name;
    }
    return QStringLiteral("to ") + identity.name + QStringLiteral(" over ") + type;
}

ResultScreen::ResultScreen(const ScreenContext& context, ClientController& controller,
                           QWidget* parent)
    : Screen(context, QStringLiteral("Result"), parent), _controller(controller) {
    setObjectName(QStringLiteral("resultScreen"));
    connect(&_controller, &ClientController::changed, this, &ResultScreen::refreshWhenVisible);
    _rebuild();
}

void ResultScreen::onSystemBack() {
    _controller.backToBrowsing();
}

void ResultScreen::_rebuild() {
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    const std::optional<TestProgress>& result = _controller.result();
    if (!result || result->phase != TestPhase::done) {
        column->addStretch();
        auto* gone = textLabel(
            QStringLiteral("This result is no longer available. Go back and run the test again."),
            Tone::muted, TextSize::body, content);
        gone->setObjectName(QStringLiteral("resultUnavailable"));
        gone->setAlignment(Qt::AlignCenter);
        column->addWidget(gone);
        column->addStretch();
        setBody(content);
        return;
    }
    const bool same = _controller.sameHost();
    auto* verdictLabel =
        textLabel(verdict(result->downloadMbps, same), Tone::accent, TextSize::large, content);
    verdictLabel->setObjectName(QStringLiteral("resultVerdict"));
    column->addWidget(verdictLabel);
    if (same) {
        auto* note = textLabel(
            QStringLiteral("This measured the software path inside this device, not your "
                           "network. Run Tarvik on a second device and test against that for a "
                           "real LAN figure."),
            Tone::muted, TextSize::body, content);
        note->setObjectName(QStringLiteral("sameHostNote"));
        column->addWidget(note);
    }
    if (const auto& identity = _controller.identity()) {
        auto* peer = textLabel(peerLine(*identity), Tone::muted, TextSize::body, content);
        peer->setObjectName(QStringLiteral("resultPeer"));
        column->addWidget(peer);
    }
    column->addSpacing(4);
    const QString mbps = QStringLiteral("Mbps");
    const QString ms = QStringLiteral("ms");
    // Made one by one: the order of a call's arguments is not the reading order.
    QWidget* download = statTile(QStringLiteral("statDownload"), QStringLiteral("Download"),
                                 result->downloadMbps, mbps, content);
    QWidget* upload = statTile(QStringLiteral("statUpload"), QStringLiteral("Upload"),
                               result->uploadMbps, mbps, content);
    column->addLayout(sideBySide(download, upload));
    QWidget* ping =
        statTile(QStringLiteral("statPing"), QStringLiteral("Ping"), result->pingMs, ms, content);
    QWidget* jitter = statTile(QStringLiteral("statJitter"), QStringLiteral("Jitter"),
                               result->jitterMs, ms, content);
    column->addLayout(sideBySide(ping, jitter));
    if (result->latency) {
        column->addWidget(latencyCard(*result, content));
    }
    column->addWidget(_buildDetails(*result, content));
    if (const std::optional<QString>& notRecorded = _controller.resultNotRecorded()) {
        // Kept here either way; the server's own history lacks it, and the person should know.
        auto* refused = textLabel(*notRecorded, Tone::error, TextSize::small, content);
        refused->setObjectName(QStringLiteral("resultNotRecorded"));
        column->addWidget(refused);
    }
    column->addSpacing(8);
    auto* again = new ActionButton(QStringLiteral("Test Again"), ButtonKind::outlined, content);
    again->setObjectName(QStringLiteral("resultTestAgain"));
    auto* done = new ActionButton(QStringLiteral("Done"), ButtonKind::primary, content);
    done->setObjectName(QStringLiteral("resultDone"));
    connect(again, &QPushButton::clicked, this, &ResultScreen::_testAgain);
    connect(done, &QPushButton::clicked, this, &ResultScreen::_done);
    column->addLayout(sideBySide(again, done));
    column->addStretch();
    setBody(content);
}

QString ResultScreen::goodputDetail(const TestProgress& result) {
    return QStringLiteral(
               "Goodput: %1 Mbps down, %2 Mbps up \u2014 the TCP payload that arrived, what a file "
               "copy sees. Download and Upload above add 4% for TCP/IP and Ethernet headers, an "
               "estimate of the link\u2019s rate.")
        .arg(QString::number(result.downloadGoodputMbps, 'f', 1),
             QString::number(result.uploadGoodputMbps, 'f', 1));
}

QWidget* ResultScreen::_buildDetails(const TestProgress& result, QWidget* parent) const {
    auto* details = new Card(parent);
    details->setObjectName(QStringLiteral("resultDetails"));
    details->setAccessibleName(QStringLiteral("Details"));
    details->body()->addWidget(
        textLabel(QStringLiteral("Details"), Tone::muted, TextSize::small, details));
    auto* goodput = textLabel(goodputDetail(result), Tone::normal, TextSize::small, details);
    goodput->setObjectName(QStringLiteral("resultGoodput"));
    details->body()->addWidget(goodput);
    auto* ping = textLabel(
        QStringLiteral("Ping: the shortest of ten HTTP round trips to the server. Jitter: how "
                       "much one round trip differs from the next, on average."),
        Tone::muted, TextSize::small, details);
    ping->setObjectName(QStringLiteral("resultPingDetail"));
    details->body()->addWidget(ping);
    return details;
}

void ResultScreen::_testAgain() {
    disconnect(&_controller, nullptr, this, nullptr);
    _controller.runTest();
    navigation().replace(new LiveTestScreen(context(), _controller));
}

void ResultScreen::_done() {
    disconnect(&_controller, nullptr, this, nullptr);
    _controller.backToBrowsing();
    navigation().popToFirst();
}

}  // namespace tarvik
