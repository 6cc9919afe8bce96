#pragma once

#include "monitor/monitor_types.h"
#include "widgets/card.h"

#include <QDateTime>

namespace tarvik {

// The latest alert of a session: a red downward trend, its title and body, and when it was
// raised, on a dark red surface.
class MonitorAlertCard : public Card {
    Q_OBJECT
public:
    MonitorAlertCard(const MonitorAlert& alert, const QDateTime& now, QWidget* parent = nullptr);
};

}  // namespace tarvik
