#include "widgets/radio_option.h"

#include "widgets/focus_ring.h"
#include "widgets/labels.h"

#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The subtitle starts under the title, not under the indicator.
constexpr int kSubtitleIndent = 28;

}  // namespace

RadioOption::RadioOption(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), _button(new QRadioButton(title, this)) {
    _button->setObjectName(QStringLiteral("radioButton"));
    _button->setCursor(Qt::PointingHandCursor);
    showFocusRingForKeyboard(_button, 6);
    auto* caption = textLabel(subtitle, Tone::muted, TextSize::note, this);
    caption->setObjectName(QStringLiteral("radioSubtitle"));
    caption->setContentsMargins(kSubtitleIndent, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    layout->addWidget(_button);
    layout->addWidget(caption);
    setCursor(Qt::PointingHandCursor);
}

void RadioOption::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->pos())) {
        _button->click();
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tarvik
