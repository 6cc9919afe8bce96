#include "core/relative_time.h"

namespace tarvik {

QString relativeTime(const QDateTime& when, const QDateTime& now) {
    const qint64 seconds = when.secsTo(now);
    if (seconds < 60) {
        return QStringLiteral("just now");
    }
    const qint64 minutes = seconds / 60;
    if (minutes < 60) {
        return QStringLiteral("%1m ago").arg(minutes);
    }
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        return QStringLiteral("%1h ago").arg(hours);
    }
    const qint64 days = hours / 24;
    if (days < 7) {
        return QStringLiteral("%1d ago").arg(days);
    }
    if (days < 35) {
        return QStringLiteral("%1w ago").arg(days / 7);
    }
    if (days < 365) {
        return QStringLiteral("%1mo ago").arg(days / 30);
    }
    return QStringLiteral("%1y ago").arg(days / 365);
}

}  // namespace tarvik
