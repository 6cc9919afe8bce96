#pragma once

#include "widgets/card.h"

namespace tarvik {

// One figure of a result: its label above the already formatted value.
class StatTile : public Card {
    Q_OBJECT
public:
    StatTile(const QString& label, const QString& value, QWidget* parent = nullptr);
};

}  // namespace tarvik
