#include "widgets/grade_badge.h"

#include "widgets/theme.h"

#include <QPainter>

namespace tarvik {

namespace {

constexpr qreal kRadius = 10;
constexpr qreal kOutlineWidth = 2;

}  // namespace

GradeBadge::GradeBadge(std::optional<BufferbloatGrade> grade, QWidget* parent)
    : QWidget(parent), _grade(grade) {
    setObjectName(QStringLiteral("gradeBadge"));
    setFixedSize(kSize, kSize);
    setAccessibleName(QStringLiteral("Grade ") + letter());
}

QString GradeBadge::letter() const {
    return _grade ? gradeLetter(*_grade) : QStringLiteral("\u2014");
}

QColor GradeBadge::outlineColor(std::optional<BufferbloatGrade> grade) {
    if (!grade) {
        return QColor(0x8A, 0x97, 0xAC);
    }
    switch (*grade) {
        case BufferbloatGrade::a:
        case BufferbloatGrade::b:
            return QColor(0x22, 0xD3, 0xEE);
        case BufferbloatGrade::c:
        case BufferbloatGrade::d:
        case BufferbloatGrade::f:
            break;
    }
    return QColor(0x8B, 0x5C, 0xF6);
}

void GradeBadge::paintEvent(QPaintEvent*) {
    const TarvikTheme& theme = tarvikTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = kOutlineWidth / 2;
    painter.setPen(QPen(outlineColor(), kOutlineWidth));
    painter.setBrush(theme.background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius,
                            kRadius);
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(_grade ? theme.onSurface : theme.muted);
    painter.drawText(rect(), Qt::AlignCenter, letter());
}

}  // namespace tarvik
