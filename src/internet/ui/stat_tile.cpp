#include "internet/ui/stat_tile.h"

#include "widgets/fitted_figure.h"
#include "widgets/labels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

StatTile::StatTile(const QString& label, const QString& value, QWidget* parent) : Card(parent) {
    auto* name = textLabel(label, Tone::muted, TextSize::body, this);
    name->setObjectName(QStringLiteral("statLabel"));
    auto* figure = new FittedFigure(value, 22, Tone::accent, this);
    figure->setObjectName(QStringLiteral("statValue"));
    figure->setAccessibleName(label + QLatin1Char(' ') + value);  // the figure with its meaning
    figure->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    body()->addWidget(name);
    body()->addWidget(figure);
}

}  // namespace tarvik
