#include "internet/internet_copy.h"

#include "core/format.h"
#include "core/relative_time.h"

#include <QStringList>

#include <cmath>

namespace tarvik {

namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");

QString phaseWords(std::optional<LoadPhase> phase) {
    if (phase == LoadPhase::download) {
        return QStringLiteral(" while downloading");
    }
    if (phase == LoadPhase::upload) {
        return QStringLiteral(" while uploading");
    }
    return {};
}

void addIfPresent(QStringList& parts, const QString& label, const std::optional<QString>& value) {
    if (value) {
        parts << label + *value;
    }
}

void addMsIfPresent(QStringList& parts, const QString& label, std::optional<double> ms) {
    if (ms) {
        parts << label + formatMs(ms);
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

QString bufferbloatHeadline(const LatencyUnderLoadSummary& summary) {
    if (!summary.bloat || !std::isfinite(*summary.bloat)) {
        return QStringLiteral("Latency under load was not measured on this run.");
    }
    const QString phase = phaseWords(summary.worstPhase);
    if (*summary.bloat > 0) {
        return QStringLiteral("Latency rose by ") + formatMs(summary.bloat) + phase +
               QStringLiteral(".");
    }
    return QStringLiteral("No added latency") + phase +
           QStringLiteral(
               " \u2014 your connection stayed as responsive under load as it was when idle.");
}

QString latencyBreakdown(const LatencyUnderLoadSummary& summary) {
    QStringList parts;
    addMsIfPresent(parts, QStringLiteral("Idle "), summary.idle);
    addMsIfPresent(parts, QStringLiteral("Download "), summary.download);
    addMsIfPresent(parts, QStringLiteral("Upload "), summary.upload);
    return parts.join(kSeparator);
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

std::optional<QString> gradeMeaning(std::optional<BufferbloatGrade> grade) {
    if (!grade) {
        return std::nullopt;
    }
    switch (*grade) {
        case BufferbloatGrade::a:
            return QStringLiteral(
                "Calls, video and games stay responsive even while the link is busy.");
        case BufferbloatGrade::b:
            return QStringLiteral(
                "Calls feel slightly late to react during big transfers, but do not break up.");
        case BufferbloatGrade::c:
            return QStringLiteral(
                "Calls, remote desktop and games start to feel laggy during big transfers.");
        case BufferbloatGrade::d:
            return QStringLiteral(
                "Expect people to talk over each other on calls while the link is busy.");
        case BufferbloatGrade::f:
            break;
    }
    return QStringLiteral("Real-time use is effectively broken while the link is busy.");
}

}  // namespace tarvik
