#pragma once

#include "core/latency_under_load.h"

#include <optional>
#include <vector>

namespace tarvik {

// Responsiveness under working conditions in round trips per minute (RPM), from the latency
// probes taken while the link was loaded (download and upload samples; idle ones never count).
// None without a loaded sample.
std::optional<double> responsivenessRpm(const std::vector<LatencySample>& samples);

// The mean of `ms` without its slowest 5 % (n − ⌊n / 20⌋ values kept, so under 20 values keep
// all); none for no values.
std::optional<double> trimmedMeanMs(std::vector<double> ms);

}  // namespace tarvik
