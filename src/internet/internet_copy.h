#pragma once

#include "core/latency_under_load.h"
#include "core/latency_wording.h"
#include "internet/bottleneck.h"
#include "internet/cloudflare_trace.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvik {

// The figures behind the bottleneck sentence, or what a LAN test would add when there are none.
QString bottleneckEvidence(const BottleneckAssessment& assessment,
                           const QDateTime& now = QDateTime::currentDateTimeUtc());

// What the latency breakdown's figures are, and how Idle differs from the Ping figure of the
// result.
QString latencyBreakdownNote();

// "Public IP 203.0.113.7 · Cloudflare edge AMS"; none without a trace or anything in it.
std::optional<QString> edgeAndIpLine(const std::optional<CloudflareTrace>& trace);

}  // namespace tarvik
