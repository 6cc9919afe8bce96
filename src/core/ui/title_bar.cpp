#include "core/ui/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvik {

TitleBar::TitleBar(const QString& title, QWidget* parent)
    : QWidget(parent), _title(new QLabel(title, this)) {
    setObjectName(QStringLiteral("titleBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(56);
    _title->setObjectName(QStringLiteral("titleBarTitle"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(_title);
    layout->addStretch();
}

QString TitleBar::title() const {
    return _title->text();
}

}  // namespace tarvik
