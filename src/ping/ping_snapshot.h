#pragma once

#include "ping/ping_method.h"
#include "ping/ping_outage.h"
#include "ping/ping_sample.h"
#include "ping/ping_summary.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvik {

// The state of a ping session after an attempt: the window (oldest first) with its summary, and
// the running totals since the start, which the window does not limit.
struct PingSnapshot {
    QString host;
    int port = 0;  // used by TCP connect only
    PingMethod method = PingMethod::tcpConnect;
    QList<PingSample> samples;
    PingSummary summary;
    int attempts = 0;
    int answered = 0;
    int lost = 0;
    int errors = 0;
    bool running = false;
    // Every outage of the session, oldest first; the last may still last.
    QList<PingOutage> outages;
    // When the session started (ms since the Unix epoch), to date its samples and outages, and
    // how long it has run at this snapshot.
    qint64 startedAtMs = 0;
    std::chrono::milliseconds elapsed{0};

    std::optional<PingSample> latest() const {
        return samples.isEmpty() ? std::nullopt : std::optional(samples.last());
    }
    // Loss over the running totals; absent before anything was answered or lost.
    std::optional<double> lossSinceStart() const {
        const int counted = answered + lost;
        return counted == 0 ? std::nullopt : std::optional(lost * 100.0 / counted);
    }
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::PingSnapshot)
