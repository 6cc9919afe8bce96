#include "internet/ui/bottleneck_card.h"

#include "internet/internet_copy.h"
#include "widgets/action_button.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvik {

namespace {

const QColor kDarkOutline(0x2A, 0x3A, 0x55);
constexpr qreal kCornerRadius = 12;  // the cards' own corners

const QString kWifiNote = QStringLiteral(
    "This LAN figure was measured over Wi-Fi. If the other device was on Wi-Fi too, every frame "
    "crossed the air twice through the access point, so the real capacity of each link is around "
    "double the LAN number \u2014 read it as a floor. Put one end on Ethernet to measure a single "
    "wireless link on its own.");
const QString kMatchingNote = QStringLiteral(
    "Networks are matched by your device's local IP range, not identified \u2014 two different "
    "networks using the same range can look alike.");

}  // namespace

BottleneckCard::BottleneckCard(const std::optional<BottleneckAssessment>& assessment,
                               bool comparing, QWidget* parent)
    : Card(parent) {
    setObjectName(QStringLiteral("bottleneckCard"));
    if (assessment) {
        _buildVerdict(*assessment);
    } else {
        _buildWaiting(comparing);
    }
}

void BottleneckCard::_buildWaiting(bool comparing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new Spinner(18, tarvikTheme().primary, this), 0, Qt::AlignVCenter);
    auto* text = textLabel(comparing ? QStringLiteral("Checking for a LAN result to compare\u2026")
                                     : QStringLiteral("Comparing\u2026"),
                           Tone::muted, TextSize::body, this);
    text->setObjectName(QStringLiteral("bottleneckWaiting"));
    row->addWidget(text, 1);
    body()->addLayout(row);
}

void BottleneckCard::_buildVerdict(const BottleneckAssessment& assessment) {
    const bool known = assessment.verdict != BottleneckCase::unknown;
    _outline = known ? Outline::accent : Outline::muted;
    const TarvikTheme& theme = tarvikTheme();
    body()->setSpacing(10);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("bottleneckIcon"));
    icon->setProperty("icon", known ? QStringLiteral("insights") : QStringLiteral("help"));
    icon->setPixmap(
        tarvikIcon(known ? Icon::insights : Icon::help, known ? theme.primary : theme.muted, 22)
            .pixmap(22, 22));
    auto* heading = textLabel(QStringLiteral("Where is the bottleneck?"), Tone::normal,
                              TextSize::heading, this);
    heading->setObjectName(QStringLiteral("bottleneckHeading"));
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(icon, 0, Qt::AlignVCenter);
    top->addWidget(heading, 1);
    body()->addLayout(top);

    auto* sentence = textLabel(assessment.sentence(), Tone::normal, TextSize::title, this);
    sentence->setObjectName(QStringLiteral("bottleneckSentence"));
    body()->addWidget(sentence);
    _addText(bottleneckEvidence(assessment), "bottleneckEvidence", TextSize::body);
    if (assessment.lanReferenceWasWireless()) {
        _addText(kWifiNote, "bottleneckWifiNote", TextSize::body);
    }
    if (const std::optional<QString> cause = assessment.causeNote()) {
        _addText(*cause, "bottleneckCauseNote", TextSize::note);
    }
    if (known) {
        _addText(kMatchingNote, "bottleneckMatchingNote", TextSize::small);
        return;
    }
    auto* runLan = new ActionButton(QStringLiteral("Run a LAN test"), ButtonKind::outlined, this);
    runLan->setObjectName(QStringLiteral("bottleneckRunLan"));
    connect(runLan, &QPushButton::clicked, this, &BottleneckCard::runLanTestRequested);
    body()->addSpacing(2);
    body()->addWidget(runLan);
}

void BottleneckCard::_addText(const QString& text, const char* name, TextSize size) {
    auto* label = textLabel(text, Tone::muted, size, this);
    label->setObjectName(QString::fromLatin1(name));
    body()->addWidget(label);
}

void BottleneckCard::paintEvent(QPaintEvent* event) {
    Card::paintEvent(event);
    if (_outline == Outline::none) {
        return;
    }
    // Drawn here rather than by the style sheet, whose borders are whole pixels.
    const bool accent = _outline == Outline::accent;
    const qreal width = accent ? 1.5 : 1.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent ? tarvikTheme().primary : kDarkOutline, width));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = width / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius,
                            kCornerRadius);
}

}  // namespace tarvik
