#include "monitor/monitor_types.h"

#include "internet/internet_disclosure.h"

#include <cmath>

namespace tarvik {

MonitorTarget MonitorTarget::internet() {
    return MonitorTarget{};
}

MonitorTarget MonitorTarget::lanPeer(const QString& host, int port) {
    // "[fd00::20]" and "fd00::20" are the same peer: the brackets are put back once, where a
    // URL or a label needs them.
    QString bare = host.trimmed();
    if (bare.size() >= 2 && bare.startsWith(u'[') && bare.endsWith(u']')) {
        bare = bare.mid(1, bare.size() - 2).trimmed();
    }
    return MonitorTarget{.kind = MonitorTargetKind::lanPeer, .host = bare, .port = port};
}

namespace {

// An IPv6 literal in brackets, so that its port stays apart from it in a URL and in a label.
QString hostAndPort(const QString& host, int port) {
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1:%2").arg(shown).arg(port);
}

}  // namespace

QString MonitorTarget::baseUrl() const {
    // A zone ("fe80::1%eth0") is written "%25eth0" inside a URL.
    QString inUrl = host;
    return QStringLiteral("http://") +
           hostAndPort(inUrl.replace(u'%', QStringLiteral("%25")), port);
}

QString MonitorTarget::detail() const {
    if (kind == MonitorTargetKind::internet) {
        return speedTestServiceHost();
    }
    return hostAndPort(host, port);
}

QString MonitorTarget::label() const {
    if (kind == MonitorTargetKind::internet) {
        return QStringLiteral("Internet speed test");
    }
    return detail();
}

QString MonitorTarget::shownName() const {
    if (kind == MonitorTargetKind::lanPeer && name && !name->trimmed().isEmpty()) {
        return name->trimmed();
    }
    return label();
}

double MonitorAlert::dropPercent() const {
    if (!(baselineMbps > 0)) {
        return 0;
    }
    const double percent = (baselineMbps - latestMbps) / baselineMbps * 100;
    return std::isfinite(percent) ? percent : 0;
}

}  // namespace tarvik
