#include "widgets/list_tile.h"

#include "widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

namespace {

QLabel* iconLabel(const QIcon& icon, const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(icon.pixmap(24, 24));
    label->setFixedSize(24, 24);
    return label;
}

}  // namespace

ListTile::ListTile(const Content& content, QWidget* parent)
    : Card(parent), _title(textLabel(content.title, Tone::normal, TextSize::heading, this)) {
    _title->setObjectName(QStringLiteral("tileTitle"));
    // What a screen reader says for the entry as a whole.
    setAccessibleName(content.title);
    setAccessibleDescription(content.subtitle);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    if (!content.leading.isNull()) {
        row->addWidget(iconLabel(content.leading, "tileLeading", this), 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_title);
    if (!content.subtitle.isEmpty()) {
        _subtitle = textLabel(content.subtitle, Tone::muted, TextSize::body, this);
        _subtitle->setObjectName(QStringLiteral("tileSubtitle"));
        texts->addWidget(_subtitle);
    }
    row->addLayout(texts, 1);
    if (!content.trailing.isEmpty()) {
        _trailing = figureLabel(content.trailing, 14, Tone::accent, this);
        _trailing->setObjectName(QStringLiteral("tileTrailing"));
        row->addWidget(_trailing, 0, Qt::AlignVCenter);
    }
    if (!content.trailingIcon.isNull()) {
        row->addWidget(iconLabel(content.trailingIcon, "tileTrailingIcon", this), 0,
                       Qt::AlignVCenter);
    }
    body()->addLayout(row);
}

}  // namespace tarvik
