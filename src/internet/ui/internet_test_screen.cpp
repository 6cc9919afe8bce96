#include "internet/ui/internet_test_screen.h"

#include "core/format.h"
#include "core/settings_service.h"
#include "internet/internet_controller.h"
#include "internet/ui/internet_disclosure_dialog.h"
#include "internet/ui/internet_result_screen.h"
#include "widgets/action_button.h"
#include "widgets/card.h"
#include "widgets/labels.h"
#include "widgets/navigation_stack.h"
#include "widgets/radial_gauge.h"
#include "widgets/side_by_side.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

constexpr double kDownloadFrom = 0.1;
constexpr double kUploadFrom = 0.55;
constexpr double kFullScaleMbps = 1000;

QWidget* view(const char* name, QVBoxLayout** column) {
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    *column = layout;
    return widget;
}

ActionButton* button(const QString& text, ButtonKind kind, const char* name, QWidget* parent) {
    auto* b = new ActionButton(text, kind, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel* centred(QLabel* label, const char* name) {
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

QString InternetTestScreen::stageLabel(double progress) {
    if (progress < kDownloadFrom) {
        return QStringLiteral("Ping");
    }
    return progress < kUploadFrom ? QStringLiteral("Download") : QStringLiteral("Upload");
}

InternetTestScreen::InternetTestScreen(const ScreenContext& context, InternetController& controller,
                                       SettingsService& settings, QWidget* parent)
    : Screen(context, QStringLiteral("Internet Speed"), parent),
      _controller(controller),
      _settings(settings) {
    setObjectName(QStringLiteral("internetTestScreen"));
    titleBar()->addAction(aboutTestAction(this));
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    _disclosure = _buildDisclosure();
    _idle = _buildIdle();
    _running = _buildRunning();
    _error = _buildError();
    for (QWidget* v : {_disclosure, _idle, _running, _error}) {
        column->addWidget(v);
    }
    column->addStretch();
    setBody(content);
    connect(&_controller, &InternetController::changed, this, &InternetTestScreen::_update);
    connect(&_settings, &SettingsService::changed, this, &InternetTestScreen::_update);
    _update();
}

QWidget* InternetTestScreen::_buildDisclosure() {
    QVBoxLayout* column = nullptr;
    QWidget* v = view("internetDisclosureView", &column);
    auto* card = new Card(v);
    card->setObjectName(QStringLiteral("internetNotice"));
    card->body()->setSpacing(12);
    card->body()->addLayout(disclosureTitleRow(card));
    card->body()->addWidget(disclosureParagraphs(card));
    // Stacked, the agreement first: side by side the long label would not fit a narrow window.
    auto* agree = button(QStringLiteral("I understand \u2014 run the test"), ButtonKind::primary,
                         "internetAgree", v);
    auto* decline = button(QStringLiteral("Not now"), ButtonKind::outlined, "internetDecline", v);
    connect(decline, &QPushButton::clicked, this, &InternetTestScreen::_decline);
    connect(agree, &QPushButton::clicked, this, &InternetTestScreen::_accept);
    _agreementError = textLabel(QString(), Tone::error, TextSize::body, v);
    _agreementError->setObjectName(QStringLiteral("internetAgreementError"));
    _agreementError->hide();
    column->addWidget(card);
    column->addWidget(agree);
    column->addWidget(decline);
    column->addWidget(_agreementError);
    return v;
}

QWidget* InternetTestScreen::_buildIdle() {
    QVBoxLayout* column = nullptr;
    QWidget* v = view("internetIdleView", &column);
    // Laid out like the running view, an empty line where its stage label sits, so the gauge
    // does not jump when the test starts.
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    column->addWidget(textLabel(QStringLiteral("\u00a0"), Tone::muted, TextSize::title, v));
    auto* gauge = new RadialGauge(kFullScaleMbps, v);
    gauge->setObjectName(QStringLiteral("internetIdleGauge"));
    auto* start = button(QStringLiteral("Start Test"), ButtonKind::primary, "internetStart", v);
    connect(start, &QPushButton::clicked, this, &InternetTestScreen::_start);
    column->addWidget(gauge, 0, Qt::AlignHCenter);
    column->addWidget(start);
    return v;
}

QWidget* InternetTestScreen::_buildRunning() {
    QVBoxLayout* column = nullptr;
    QWidget* v = view("internetRunningView", &column);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    _stage = centred(textLabel(QString(), Tone::muted, TextSize::title, v), "internetStage");
    _gauge = new RadialGauge(kFullScaleMbps, v);
    _gauge->setObjectName(QStringLiteral("internetGauge"));
    _figure = centred(figureLabel(QString(), 36, Tone::accent, v), "internetFigure");
    _ping = centred(textLabel(QString(), Tone::muted, TextSize::body, v), "internetPing");
    _ping->setProperty("figure", true);
    // Neither has a figure at first: they keep their room so the bar and Cancel stay put.
    for (QLabel* label : {_figure, _ping}) {
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }
    _progress = new QProgressBar(v);
    _progress->setObjectName(QStringLiteral("internetProgress"));
    _progress->setAccessibleName(QStringLiteral("Test progress"));
    _progress->setRange(0, 1000);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(8);
    auto* caption =
        centred(textLabel(QStringLiteral("Testing against Cloudflare's public speed-test service"),
                          Tone::muted, TextSize::small, v),
                "internetCaption");
    auto* cancel = button(QStringLiteral("Cancel"), ButtonKind::outlined, "internetCancel", v);
    connect(cancel, &QPushButton::clicked, this, &InternetTestScreen::_cancel);
    column->addWidget(_stage);
    column->addWidget(_gauge, 0, Qt::AlignHCenter);
    column->addWidget(_figure);
    column->addWidget(_ping);
    column->addSpacing(6);
    column->addWidget(_progress);
    column->addWidget(caption);
    column->addSpacing(6);
    column->addWidget(cancel);
    return v;
}

QWidget* InternetTestScreen::_buildError() {
    QVBoxLayout* column = nullptr;
    QWidget* v = view("internetErrorView", &column);
    auto* card = new Card(v);
    card->setObjectName(QStringLiteral("internetErrorCard"));
    auto* title = textLabel(QStringLiteral("Test failed"), Tone::error, TextSize::title, card);
    title->setObjectName(QStringLiteral("internetErrorTitle"));
    _failedPhase = textLabel(QString(), Tone::muted, TextSize::body, card);
    _failedPhase->setObjectName(QStringLiteral("internetFailedPhase"));
    _failedAt = textLabel(QString(), Tone::muted, TextSize::small, card);
    _failedAt->setObjectName(QStringLiteral("internetFailedAt"));
    _errorMessage = textLabel(QString(), Tone::normal, TextSize::body, card);
    _errorMessage->setObjectName(QStringLiteral("internetErrorMessage"));
    auto* note = textLabel(QStringLiteral("No speed is reported for a failed run. A test that "
                                          "could not complete has no honest number to show."),
                           Tone::muted, TextSize::note, card);
    note->setObjectName(QStringLiteral("internetErrorNote"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{title, _failedPhase, _errorMessage, _failedAt, note}) {
        card->body()->addWidget(w);
    }
    auto* back = button(QStringLiteral("Back"), ButtonKind::outlined, "internetBack", v);
    auto* retry = button(QStringLiteral("Retry"), ButtonKind::primary, "internetRetry", v);
    connect(back, &QPushButton::clicked, this, &InternetTestScreen::_back);
    connect(retry, &QPushButton::clicked, this, &InternetTestScreen::_retry);
    column->addWidget(card);
    column->addLayout(sideBySide(back, retry));
    return v;
}

void InternetTestScreen::_update() {
    const InternetUiPhase phase = _controller.uiPhase();
    if (phase == InternetUiPhase::result && !_navigatedToResult) {
        _navigatedToResult = true;
        _handOver();
    }
    QWidget* shown = _running;
    if (!_settings.internetTestDisclosureAccepted()) {
        shown = _disclosure;
    } else if (phase == InternetUiPhase::error && !_holdRunning()) {
        shown = _error;
    } else if (phase == InternetUiPhase::idle) {
        shown = _idle;
    }
    if (shown != _running) {
        _runningShown.invalidate();
    } else if (!_runningShown.isValid()) {
        _runningShown.start();
    }
    if (shown == _running) {
        _updateRunning();
    } else if (shown == _error) {
        _updateError();
    }
    for (QWidget* v : {_disclosure, _idle, _running, _error}) {
        v->setVisible(v == shown);
    }
}

bool InternetTestScreen::_holdRunning() {
    if (!_running->isVisible() || !_runningShown.isValid()) {
        return false;
    }
    const qint64 left = kMinimumRunningMs - _runningShown.elapsed();
    if (left <= 0) {
        return false;
    }
    if (!_holdScheduled) {
        _holdScheduled = true;
        QTimer::singleShot(static_cast<int>(left), this, [this] {
            _holdScheduled = false;
            _update();
        });
    }
    return true;
}

void InternetTestScreen::_updateRunning() {
    const double p = std::clamp(_controller.progress(), 0.0, 1.0);
    const std::optional<InternetPhase> phase = _controller.phase();
    const double figure =
        phase == InternetPhase::upload ? _controller.uploadMbps() : _controller.downloadMbps();
    // No idle sample yet: a ping of 0 is not a figure, and the first probe is still out.
    const bool pinged = _controller.pingMs() > 0;
    const bool measuring = phase == InternetPhase::download || phase == InternetPhase::upload;
    _stage->setText(!measuring && !pinged ? QStringLiteral("Connecting\u2026") : stageLabel(p));
    _gauge->setSubject(phase == InternetPhase::upload ? QStringLiteral("Upload")
                                                      : QStringLiteral("Download"));
    _gauge->setValue(measuring ? figure : 0);
    _figure->setVisible(measuring);
    _figure->setText(measuring ? QString::number(figure, 'f', 1) + QStringLiteral(" Mbps")
                               : QString());
    _ping->setVisible(pinged);
    _ping->setText(QStringLiteral("Ping ") + formatMs(_controller.pingMs()) +
                   QStringLiteral(" \u00B7 jitter ") + formatMs(_controller.jitterMs()));
    _progress->setValue(static_cast<int>(p * 1000));
}

void InternetTestScreen::_updateError() {
    const std::optional<InternetPhase> failed = _controller.failedPhase();
    _failedPhase->setVisible(failed.has_value());
    if (failed) {
        _failedPhase->setText(QStringLiteral("Failed during: ") + internetPhaseName(*failed));
    }
    _errorMessage->setText(
        _controller.errorMessage().value_or(QStringLiteral("Something went wrong.")));
    const std::optional<QDateTime>& at = _controller.failedAt();
    _failedAt->setVisible(at.has_value());
    if (at) {
        _failedAt->setText(QStringLiteral("Failed at ") +
                           at->toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    }
}

void InternetTestScreen::_handOver() {
    // After this frame, and only if the screen is still the one shown.
    QTimer::singleShot(0, this, [this] {
        if (_isShown()) {
            _replaced = true;
            navigation().replace(new InternetResultScreen(context(), _controller, _settings));
        }
    });
}

void InternetTestScreen::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    if (!_framed) {
        _framed = true;
        QTimer::singleShot(0, this, &InternetTestScreen::_maybeAutoStart);
    }
}

void InternetTestScreen::onRemoved() {
    disconnect(&_controller, nullptr, this, nullptr);
    disconnect(&_settings, nullptr, this, nullptr);
    if (!_replaced) {
        _controller.cancel();  // stops a running test; a result or an error stays
    }
}

bool InternetTestScreen::_isShown() const {
    return isVisible() && navigation().top() == this;
}

void InternetTestScreen::_maybeAutoStart() {
    if (!_isShown() || _started || !_settings.internetTestDisclosureAccepted()) {
        return;
    }
    if (_controller.uiPhase() == InternetUiPhase::idle) {
        _start();
    } else if (_controller.uiPhase() == InternetUiPhase::error) {
        // A failure is over: opening the screen again tries afresh, as the first opening did.
        _controller.reset();
        _start();
    }
}

void InternetTestScreen::_start() {
    _started = true;
    _controller.run();
}

void InternetTestScreen::_accept() {
    try {
        _settings.acceptInternetTestDisclosure();
    } catch (const std::exception& e) {
        // Not on record, so nothing may run: the notice stays and says why.
        _agreementError->setText(QStringLiteral("Could not save your agreement: ") +
                                 QString::fromUtf8(e.what()));
        _agreementError->show();
        return;
    }
    if (_isShown()) {
        _maybeAutoStart();
    }
}

void InternetTestScreen::_decline() {
    if (navigation().top() == this) {
        navigation().pop();
    }
}

void InternetTestScreen::_cancel() {
    _controller.cancel();
    if (navigation().top() == this) {
        navigation().pop();
    }
}

void InternetTestScreen::_retry() {
    _controller.reset();
    _start();
}

void InternetTestScreen::_back() {
    _controller.reset();
    if (navigation().top() == this) {
        navigation().pop();
    }
}

}  // namespace tarvik
