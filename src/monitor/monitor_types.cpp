#include "monitor/monitor_types.h"

#include "internet/internet_disclosure.h"

#include <cmath>

namespace tarvik {

MonitorTarget MonitorTarget::internet() {
    return MonitorTarget{};
}

MonitorTarget MonitorTarget::lanPeer(const QString& host, int port) {
    return MonitorTarget{MonitorTargetKind::lanPeer, host.trimmed(), port};
}

QString MonitorTarget::baseUrl() const {
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

QString MonitorTarget::detail() const {
    if (kind == MonitorTargetKind::internet) {
        return speedTestServiceHost();
    }
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString MonitorTarget::label() const {
    if (kind == MonitorTargetKind::internet) {
        return QStringLiteral("Internet speed test");
    }
    return detail();
}

double MonitorAlert::dropPercent() const {
    if (!(baselineMbps > 0)) {
        return 0;
    }
    const double percent = (baselineMbps - latestMbps) / baselineMbps * 100;
    return std::isfinite(percent) ? percent : 0;
}

}  // namespace tarvik
