#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvik {
namespace {

struct FormatCase {
    std::optional<double> value;
    const char* expected;
};

TEST(FormatMs, DecimalsFollowMagnitudeBeforeRounding) {
    const FormatCase cases[] = {
        {0.456, "0.46 ms"}, {3.14159, "3.1 ms"}, {12.7, "13 ms"},     {0.999, "1.00 ms"},
        {9.96, "10.0 ms"},  {-0.5, "-0.50 ms"},  {0.0, "0.00 ms"},    {1.0, "1.0 ms"},
        {10.0, "10 ms"},    {-12.4, "-12 ms"},   {1234.5, "1235 ms"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMs(c.value), QString::fromUtf8(c.expected)) << *c.value;
    }
}

TEST(FormatMs, MissingOrNonFiniteIsADash) {
    const QString dash = QStringLiteral("\u2014");
    EXPECT_EQ(formatMs(std::nullopt), dash);
    EXPECT_EQ(formatMs(std::nan("")), dash);
    EXPECT_EQ(formatMs(std::numeric_limits<double>::infinity()), dash);
    EXPECT_EQ(formatMs(-std::numeric_limits<double>::infinity()), dash);
}

TEST(FormatMbps, OneDecimalOrDash) {
    const QString dash = QStringLiteral("\u2014");
    EXPECT_EQ(formatMbps(941.23), QStringLiteral("941.2 Mbps"));
    EXPECT_EQ(formatMbps(0.04), QStringLiteral("0.0 Mbps"));
    EXPECT_EQ(formatMbps(99.96), QStringLiteral("100.0 Mbps"));
    EXPECT_EQ(formatMbps(std::nullopt), dash);
    EXPECT_EQ(formatMbps(std::nan("")), dash);
    EXPECT_EQ(formatMbps(std::numeric_limits<double>::infinity()), dash);
}

}  // namespace
}  // namespace tarvik
