#pragma once

#include "widgets/card.h"

#include <QIcon>

namespace tarvik {

// An explanatory notice: an icon beside a title and a body. No kinds or severities; the icon
// says what it is about.
class NoticeCard : public Card {
    Q_OBJECT
public:
    NoticeCard(const QIcon& icon, const QString& title, const QString& body,
               QWidget* parent = nullptr);
};

}  // namespace tarvik
