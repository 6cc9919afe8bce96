#pragma once

#include "core/latency_under_load.h"

#include <QString>

#include <optional>

namespace tarvik {

// How much latency the busier direction added: "Latency rose by 47 ms while downloading."
QString bufferbloatHeadline(const LatencyUnderLoadSummary& summary);

// "Idle 12 ms · Download 58 ms · Upload 31 ms", with only the phases measured; empty for none.
QString latencyBreakdown(const LatencyUnderLoadSummary& summary);

// What a bufferbloat grade means for real-time use; none without a grade.
std::optional<QString> gradeMeaning(std::optional<BufferbloatGrade> grade);

// Responsiveness as shown: "1,234 RPM" (round trips per minute, whole); none when not measured.
std::optional<QString> rpmText(std::optional<double> rpm);

}  // namespace tarvik
