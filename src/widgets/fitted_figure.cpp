#include "widgets/fitted_figure.h"

#include "widgets/labels.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tarvik {

namespace {

// Below this a figure stops being readable; it is elided instead of shrinking further.
constexpr int kSmallestPixelSize = 11;

}  // namespace

FittedFigure::FittedFigure(const QString& text, int pixelSize, Tone tone, QWidget* parent)
    : QLabel(text, parent) {
    styleAsFigure(this, pixelSize, tone);
}

QFont FittedFigure::shownFont() const {
    QFont shown = font();
    const qreal room = contentsRect().width();
    const qreal full = QFontMetricsF(shown).horizontalAdvance(text());
    if (full <= room || full <= 0 || shown.pixelSize() <= 0) {
        return shown;
    }
    // Advances grow almost linearly with the size; hinting may round up, so step down to be sure.
    int size = std::max(kSmallestPixelSize, static_cast<int>(shown.pixelSize() * room / full));
    shown.setPixelSize(size);
    while (size > kSmallestPixelSize && QFontMetricsF(shown).horizontalAdvance(text()) > room) {
        shown.setPixelSize(--size);
    }
    return shown;
}

QSize FittedFigure::minimumSizeHint() const {
    QFont smallest = font();
    smallest.setPixelSize(kSmallestPixelSize);
    const QMargins margins = contentsMargins();
    const int width = static_cast<int>(QFontMetricsF(smallest).horizontalAdvance(text())) + 1;
    return {width + margins.left() + margins.right(), QLabel::minimumSizeHint().height()};
}

void FittedFigure::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFont shown = shownFont();
    const QRect area = contentsRect();
    painter.setFont(shown);
    painter.setPen(palette().color(foregroundRole()));
    const QString line =
        QFontMetrics(shown).elidedText(text(), Qt::ElideRight, area.width(), Qt::TextSingleLine);
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, line);
}

}  // namespace tarvik
