#pragma once

#include <QDateTime>
#include <QString>

namespace tarvik {

// How long ago `when` was, seen from `now`: "just now", "5m ago", "3h ago", "2d ago", "4w ago",
// "12mo ago", "1y ago". Times in the future count as "just now".
QString relativeTime(const QDateTime& when, const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace tarvik
