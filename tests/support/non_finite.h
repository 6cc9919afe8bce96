#pragma once

#include <limits>

namespace tarvik::testing {

// The figures a broken measurement can produce, for the tests that feed them to formatters.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace tarvik::testing
