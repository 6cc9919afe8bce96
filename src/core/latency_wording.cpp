#include "core/latency_wording.h"

#include "core/format.h"

#include <QLocale>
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

void addMsIfPresent(QStringList& parts, const QString& label, std::optional<double> ms) {
    if (ms) {
        parts << label + formatMs(ms);
    }
}

}  // namespace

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

std::optional<QString> rpmText(std::optional<double> rpm) {
    if (!rpm || !std::isfinite(*rpm)) {
        return std::nullopt;
    }
    return QLocale(QLocale::English, QLocale::UnitedStates)
               .toString(static_cast<qlonglong>(std::llround(*rpm))) +
           QStringLiteral(" RPM");
}

}  // namespace tarvik
