#pragma once

#include "widgets/card.h"

#include <QIcon>

class QLabel;

namespace tarvik {

// A card laid out as one list entry: an optional leading icon, a title over a subtitle, and an
// optional trailing text or icon.
class ListTile : public Card {
    Q_OBJECT
public:
    struct Content {
        QIcon leading;
        QString title;
        QString subtitle;  // left out when empty
        QString trailing;  // left out when empty
        QIcon trailingIcon;
    };

    explicit ListTile(const Content& content, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QLabel* trailingLabel() const { return _trailing; }

private:
    QLabel* _title;
    QLabel* _subtitle = nullptr;
    QLabel* _trailing = nullptr;
};

}  // namespace tarvik
