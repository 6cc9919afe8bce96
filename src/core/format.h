#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// "0.46 ms", "3.1 ms", "13 ms"; "—" for none, NaN or infinity.
QString formatMs(std::optional<double> ms);
// "941.2 Mbps"; "—" for none, NaN or infinity.
QString formatMbps(std::optional<double> mbps);
// A figure with no decimals, halves rounded away from zero: 412.5 -> "413"; "—" when not finite.
QString formatWhole(double value);

}  // namespace tarvik
