#include "history/ui/stat_column.h"

#include "history/ui/history_card_parts.h"
#include "widgets/labels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

StatColumn::StatColumn(const QString& label, double current, double best, QWidget* parent)
    : QWidget(parent) {
    auto* name = textLabel(label, Tone::muted, TextSize::small, this);
    name->setObjectName(QStringLiteral("statLabel"));
    name->setWordWrap(false);
    auto* figure = textLabel(oneDecimal(current) + QStringLiteral(" Mbps"), Tone::accent,
                             TextSize::large, this);
    figure->setObjectName(QStringLiteral("statFigure"));
    figure->setProperty("figure", true);
    figure->setWordWrap(false);
    figure->setAccessibleName(label + QLatin1Char(' ') + figure->text());  // "Download 412.0 Mbps"
    auto* bestLabel =
        textLabel(QStringLiteral("best ") + oneDecimal(best), Tone::muted, TextSize::small, this);
    bestLabel->setObjectName(QStringLiteral("statBest"));
    bestLabel->setWordWrap(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(name);
    column->addWidget(figure);
    column->addWidget(bestLabel);
}

}  // namespace tarvik
