#include "ping/ping_outage.h"

namespace tarvik {

QList<PingOutageEvent> outageEvents(const QList<PingOutage>& before,
                                    const QList<PingOutage>& after) {
    QList<PingOutageEvent> events;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const PingOutage& now = after[i];
        const bool known = i < before.size();
        if (!known) {
            events.append({PingOutageEvent::Kind::began, now});
        }
        if (now.isOver() && (!known || !before[i].isOver())) {
            events.append({PingOutageEvent::Kind::ended, now});
        }
    }
    return events;
}

}  // namespace tarvik
