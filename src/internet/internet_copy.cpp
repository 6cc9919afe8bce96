#include "internet/internet_copy.h"

#include "core/format.h"
#include "core/relative_time.h"

#include <QStringList>

#include <cmath>

namespace tarvik {

namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");

void addIfPresent(QStringList& parts, const QString& label, const std::optional<QString>& value) {
    if (value) {
        parts << label + *value;
    }
}

}  // namespace

QString bottleneckEvidence(const BottleneckAssessment& assessment, const QDateTime& now) {
    if (!assessment.lanMbps) {
        const QString why = QStringLiteral(
            "A LAN test measures device-to-device speed inside your own network, which is what "
            "makes the comparison possible. It needs a second device running Tarvik.");
        if (!assessment.unlabelledLanResults) {
            return why;
        }
        return why + QStringLiteral(
                         " Results recorded before this update do not say which network they "
                         "were taken on, so they cannot be compared either.");
    }
    const QString when = assessment.lanAt
                             ? QStringLiteral(" (%1)").arg(relativeTime(*assessment.lanAt, now))
                             : QString();
    return QStringLiteral("Compared with your best recent LAN test on this network") + when +
           QStringLiteral(": ") + formatMbps(assessment.lanMbps) +
           QStringLiteral(" across the LAN against ") + formatMbps(assessment.internetMbps) +
           QStringLiteral(" from the internet.");
}

QString latencyBreakdownNote() {
    return QStringLiteral(
        "Each is the median round trip while the link was idle or busy. Ping above is the "
        "shortest idle round trip, so it reads a little lower than Idle.");
}

std::optional<QString> edgeAndIpLine(const std::optional<CloudflareTrace>& trace) {
    if (!trace) {
        return std::nullopt;
    }
    QStringList parts;
    addIfPresent(parts, QStringLiteral("Public IP "), trace->ip);
    addIfPresent(parts, QStringLiteral("Cloudflare edge "), trace->colo);
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(kSeparator);
}

}  // namespace tarvik
