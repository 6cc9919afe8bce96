#include "client/ui/live_test_screen.h"

#include "client/client_controller.h"
#include "client/ui/result_screen.h"
#include "core/format.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/labels.h"
#include "widgets/navigation_stack.h"
#include "widgets/radial_gauge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

constexpr double kDownloadFrom = 0.1;
constexpr double kUploadFrom = 0.55;

}  // namespace

QString LiveTestScreen::stageLabel(double progress) {
    if (progress < kDownloadFrom) {
        return QStringLiteral("Ping");
    }
    return progress < kUploadFrom ? QStringLiteral("Download") : QStringLiteral("Upload");
}

LiveTestScreen::LiveTestScreen(const ScreenContext& context, ClientController& controller,
                               QWidget* parent)
    : Screen(context, QStringLiteral("Testing Speed"), parent), _controller(controller) {
    setObjectName(QStringLiteral("liveTestScreen"));
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    _views = new QStackedWidget(content);
    _testing = _buildTesting();
    _error = _buildError();
    _views->addWidget(_testing);
    _views->addWidget(_error);
    column->addWidget(_views);
    column->addStretch();
    setBody(content);
    connect(&_controller, &ClientController::changed, this, &LiveTestScreen::_update);
    _update();
}

void LiveTestScreen::onSystemBack() {
    _controller.cancelTest();
}

QWidget* LiveTestScreen::_buildTesting() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    _stage = textLabel(QString(), Tone::muted, TextSize::title, view);
    _stage->setObjectName(QStringLiteral("liveStage"));
    _stage->setAlignment(Qt::AlignHCenter);
    _gauge = new RadialGauge(1000, view);
    _gauge->setObjectName(QStringLiteral("liveGauge"));
    _figure = figureLabel(QString(), 36, Tone::accent, view);
    _figure->setObjectName(QStringLiteral("liveFigure"));
    _figure->setAlignment(Qt::AlignHCenter);
    _loadedLatency = textLabel(QString(), Tone::muted, TextSize::body, view);
    _loadedLatency->setObjectName(QStringLiteral("liveLoadedLatency"));
    _loadedLatency->setAlignment(Qt::AlignHCenter);
    _loadedLatency->setProperty("figure", true);
    _progress = new QProgressBar(view);
    _progress->setObjectName(QStringLiteral("liveProgress"));
    _progress->setAccessibleName(QStringLiteral("Test progress"));
    _progress->setRange(0, 1000);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(8);
    auto* cancel = new ActionButton(QStringLiteral("Cancel"), ButtonKind::outlined, view);
    cancel->setObjectName(QStringLiteral("liveCancel"));
    connect(cancel, &QPushButton::clicked, this, &LiveTestScreen::_cancel);
    column->addWidget(_stage);
    column->addWidget(_gauge, 0, Qt::AlignHCenter);
    column->addWidget(_figure);
    column->addWidget(_loadedLatency);
    column->addSpacing(6);
    column->addWidget(_progress);
    column->addSpacing(10);
    column->addWidget(cancel);
    return view;
}

QWidget* LiveTestScreen::_buildError() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* card = new Card(view);
    card->setObjectName(QStringLiteral("liveErrorCard"));
    auto* title = textLabel(QStringLiteral("Test failed"), Tone::error, TextSize::title, card);
    title->setObjectName(QStringLiteral("liveErrorTitle"));
    _failedPhase = textLabel(QString(), Tone::muted, TextSize::body, card);
    _failedPhase->setObjectName(QStringLiteral("liveFailedPhase"));
    _errorMessage = textLabel(QString(), Tone::normal, TextSize::body, card);
    _errorMessage->setObjectName(QStringLiteral("liveErrorMessage"));
    card->body()->addWidget(title);
    card->body()->addWidget(_failedPhase);
    card->body()->addWidget(_errorMessage);
    auto* back = new ActionButton(QStringLiteral("Back"), ButtonKind::outlined, view);
    back->setObjectName(QStringLiteral("liveBack"));
    auto* retry = new ActionButton(QStringLiteral("Retry"), ButtonKind::primary, view);
    retry->setObjectName(QStringLiteral("liveRetry"));
    connect(back, &QPushButton::clicked, this, &LiveTestScreen::_back);
    connect(retry, &QPushButton::clicked, this, &LiveTestScreen::_retry);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(back);
    buttons->addWidget(retry);
    column->addWidget(card);
    column->addLayout(buttons);
    column->addStretch();  // the card keeps its own height beside the taller testing view
    return view;
}

void LiveTestScreen::_update() {
    if (_controller.phase() == ClientPhase::result && !_handedOver) {
        _handedOver = true;
        _handOver();
    }
    if (_controller.phase() == ClientPhase::error) {
        _updateError();
        _views->setCurrentWidget(_error);
    } else {
        _updateTesting();
        _views->setCurrentWidget(_testing);
    }
}

void LiveTestScreen::_updateTesting() {
    const double p = std::clamp(_controller.liveProgress(), 0.0, 1.0);
    const double shown =
        p >= kUploadFrom ? _controller.liveUploadMbps() : _controller.liveDownloadMbps();
    const QString stage = stageLabel(p);
    _gauge->setSubject(p >= kUploadFrom ? QStringLiteral("Upload") : QStringLiteral("Download"));
    if (stage != _stage->text() && !_stage->text().isEmpty()) {
        _gauge->jumpTo(shown);  // a new stage starts from its own figure, needle and number alike
    } else {
        _gauge->setValue(shown);
    }
    _stage->setText(stage);
    _figure->setText(QString::number(shown, 'f', 1) + QStringLiteral(" Mbps"));
    _progress->setValue(static_cast<int>(p * 1000));
    _updateLoadedLatency();
}

void LiveTestScreen::_updateLoadedLatency() {
    const std::optional<TestProgress>& event = _controller.lastEvent();
    const std::optional<double> ms = event ? event->loadedLatencyMs : std::nullopt;
    // Keeps its line while empty, so the figures above do not move when the first probe is in.
    const QString text =
        ms ? QStringLiteral("Latency under load ") + formatMs(ms) : QStringLiteral(" ");
    _loadedLatency->setText(text);
    _loadedLatency->setAccessibleName(ms ? text
                                         : QStringLiteral("Latency under load not measured yet"));
}

void LiveTestScreen::_updateError() {
    const std::optional<TestProgress>& result = _controller.result();
    const bool hasPhase = result && result->phase == TestPhase::error && result->failedPhase;
    _failedPhase->setVisible(hasPhase);
    if (hasPhase) {
        _failedPhase->setText(QStringLiteral("Failed during: ") +
                              testPhaseName(*result->failedPhase));
    }
    _errorMessage->setText(
        _controller.errorMessage().value_or(QStringLiteral("Something went wrong.")));
}

void LiveTestScreen::_handOver() {
    // After this frame is drawn, and only if the screen is still the one shown.
    QTimer::singleShot(0, this, [this] {
        if (navigation().top() == this) {
            navigation().replace(new ResultScreen(context(), _controller));
        }
    });
}

void LiveTestScreen::_cancel() {
    _controller.cancelTest();
    if (navigation().top() == this) {
        navigation().pop();
    }
}

void LiveTestScreen::_retry() {
    _controller.runTest();
}

void LiveTestScreen::_back() {
    _controller.backToBrowsing();
    if (navigation().top() == this) {
        navigation().pop();
    }
}

}  // namespace tarvik
