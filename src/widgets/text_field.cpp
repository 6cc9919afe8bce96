#include "widgets/text_field.h"

#include "widgets/accessibility.h"
#include "widgets/labels.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvik {

TextField::TextField(const QString& label, const QString& text, QWidget* parent)
    : QWidget(parent),
      _edit((installTarvikAccessibility(), new QLineEdit(text, this))),
      _error(textLabel(QString(), Tone::error, TextSize::small, this)) {
    auto* caption = textLabel(label, Tone::muted, TextSize::small, this);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    caption->setBuddy(_edit);
    _error->setObjectName(QStringLiteral("fieldError"));
    _error->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption);
    layout->addWidget(_edit);
    layout->addWidget(_error);
    setFocusProxy(_edit);
}

QString TextField::text() const {
    return _edit->text();
}

void TextField::setError(const std::optional<QString>& error) {
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    _edit->setProperty("invalid", error.has_value());
    _edit->setAccessibleDescription(error.value_or(QString()));  // read with the field
    _edit->style()->unpolish(_edit);
    _edit->style()->polish(_edit);
}

std::optional<QString> TextField::error() const {
    if (_error->isHidden()) {
        return std::nullopt;
    }
    return _error->text();
}

}  // namespace tarvik
