#pragma once

#include "core/latency_under_load.h"
#include "internet/bottleneck.h"
#include "internet/cloudflare_trace.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvik {

// The figures behind the bottleneck sentence, or what a LAN test would add when there are none.
QString bottleneckEvidence(const BottleneckAssessment& assessment,
                           const QDateTime& now = QDateTime::currentDateTimeUtc());

// How much latency the busier direction added: "Latency rose by 47 ms while downloading."
QString bufferbloatHeadline(const LatencyUnderLoadSummary& summary);

// "Idle 12 ms · Download 58 ms · Upload 31 ms", with only the phases measured; empty for none.
QString latencyBreakdown(const LatencyUnderLoadSummary& summary);
// What the breakdown's figures are, and how Idle differs from the Ping figure of the result.
QString latencyBreakdownNote();

// "Public IP 203.0.113.7 · Cloudflare edge AMS"; none without a trace or anything in it.
std::optional<QString> edgeAndIpLine(const std::optional<CloudflareTrace>& trace);

// What a bufferbloat grade means for real-time use; none without a grade.
std::optional<QString> gradeMeaning(std::optional<BufferbloatGrade> grade);

}  // namespace tarvik
