#include "internet/cloudflare_endpoints.h"

#include "internet/internet_disclosure.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace tarvik {

void PrintTo(const CfL4Info& info, std::ostream* out) {
    *out << info.toString().toStdString();
}

namespace {

const QString kServiceOrigin = QStringLiteral("https://127.0.0.1:8443");
using testing::kInf;

TEST(CloudflareEndpoints, AddressesAreTheOriginFollowedByThePath) {
    const CloudflareEndpoints local(kServiceOrigin);
    EXPECT_EQ(local.origin(), kServiceOrigin);
    EXPECT_EQ(local.latencyProbe(), kServiceOrigin + "/__down?bytes=1");
    EXPECT_EQ(local.up(), kServiceOrigin + "/__up");

    const QString publicOrigin = QStringLiteral("https://") + speedTestServiceHost();
    EXPECT_EQ(CloudflareEndpoints::defaultOrigin(), publicOrigin);
    EXPECT_EQ(CloudflareEndpoints().up(), publicOrigin + "/__up");
}

TEST(CloudflareEndpoints, DownloadByteCountIsClampedAndPlainDecimal) {
    const struct {
        qint64 bytes;
        const char* query;
    } cases[] = {
        {-5, "0"},
        {0, "0"},
        {1'234'567, "1234567"},
        {99'999'999, "99999999"},
        {100'000'000, "99999999"},
        {150'000'000, "99999999"},
    };
    const CloudflareEndpoints endpoints(kServiceOrigin);
    for (const auto& c : cases) {
        EXPECT_EQ(endpoints.down(c.bytes).toStdString(),
                  (kServiceOrigin + "/__down?bytes=" + c.query).toStdString());
    }
}

TEST(CloudflareEndpoints, ChunkForRateAsksForAboutTwoSecondsPerStream) {
    const struct {
        double mbps;
        qint64 bytes;
    } cases[] = {
        // No usable rate.
        {0, 2'000'000},
        {-3, 2'000'000},
        {std::nan(""), 2'000'000},
        {kInf, 2'000'000},
        {-kInf, 2'000'000},
        // The floor, and just above it.
        {1, 1'000'000},
        {16, 1'000'000},
        {16.008, 1'000'500},
        {50, 3'125'000},
        {100, 6'250'000},
        {200, 12'500'000},
        // 50.125 Mbit/s is exactly 3,132,812.5 bytes: halves round away from zero.
        {50.125, 3'132'813},
        // The ceiling, and just below it.
        {399.99, 24'999'375},
        {400, 25'000'000},
        {1e9, 25'000'000},
        // A rate so large that the target overflows falls back to the floor.
        {1e308, 1'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudflareEndpoints::chunkForRate(c.mbps), c.bytes) << c.mbps;
    }
}

CfL4Info info(std::optional<double> minRtt, std::optional<double> rtt,
              std::optional<qint64> sent = std::nullopt, std::optional<qint64> lost = std::nullopt,
              std::optional<qint64> retrans = std::nullopt) {
    return {minRtt, rtt, sent, lost, retrans};
}

TEST(CfL4Parse, ReadsTheCfL4MetricOfAServerTimingValue) {
    const struct {
        std::optional<QString> header;
        std::optional<CfL4Info> expected;
    } cases[] = {
        {QStringLiteral(R"(cfL4;desc="?proto=TCP&rtt=12345&min_rtt=10000&rtt_var=3000&sent=20&)"
                        R"(recv=18&lost=0&retrans=1")"),
         info(10.0, 12.345, 20, 0, 1)},
        // Another metric first.
        {QStringLiteral(R"(cdn-cache;desc="HIT&age=3", cfL4;desc="?rtt=2000")"), info({}, 2.0)},
        // Unquoted description.
        {QStringLiteral("cfL4;desc=?min_rtt=800"), info(0.8, {})},
        // A comma and a semicolon inside the quotes split nothing.
        {QStringLiteral(R"(cfL4;desc="?rtt=1000&note=a,b;c&sent=3")"), info({}, 1.0, 3)},
        // Escaped quotes do not end the quoted section.
        {QStringLiteral(R"(cfL4;desc="?note=say \"hi, there\"&rtt=3000")"), info({}, 3.0)},
        // Bad numbers leave only their own field absent.
        {QStringLiteral(R"(cfL4;desc="?min_rtt=-5&rtt=4000&sent=-1&lost=2")"),
         info({}, 4.0, {}, 2)},
        {QStringLiteral(R"(cfL4;desc="?min_rtt=abc&retrans=7")"), info({}, {}, {}, {}, 7)},
        {QStringLiteral(R"(cfL4;desc="?min_rtt=NaN&rtt=1")"), info({}, 0.001)},
        // A usable description without any of the five keys still gives a record.
        {QStringLiteral(R"(cfL4;desc="?proto=TCP")"), info({}, {})},
        // Entries without a usable description are skipped.
        {QStringLiteral("cfL4;dur=3"), std::nullopt},
        {QStringLiteral(R"(cfL4;desc="?=1&novalue")"), std::nullopt},
        {QStringLiteral(R"(cfL4;dur=3, cfL4;desc="?rtt=5000")"), info({}, 5.0)},
        {QStringLiteral(R"(cfL4;desc="", cfL4;desc="?rtt=5000")"), info({}, 5.0)},
        // The first usable entry wins; within one entry the last description does.
        {QStringLiteral(R"(cfL4;desc="?rtt=1000", cfL4;desc="?rtt=9000")"), info({}, 1.0)},
        {QStringLiteral(R"(cfL4;desc="?rtt=1000";DESC="?rtt=7000")"), info({}, 7.0)},
        // Metric names match without regard to case or surrounding space.
        {QStringLiteral(R"(CFL4;desc="?rtt=6000")"), info({}, 6.0)},
        {QStringLiteral(R"( cfl4 ;desc="?rtt=6000")"), info({}, 6.0)},
        // Nothing to read.
        {QStringLiteral(R"(cdn-cache;desc="?rtt=1000")"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCfL4(c.header), c.expected)
            << c.header.value_or("(no header)").toStdString();
    }
}

TEST(CfL4Parse, SplitOutsideQuotesKeepsEveryPieceAsItIs) {
    const struct {
        QString text;
        QChar separator;
        QStringList pieces;
    } cases[] = {
        {"a,", u',', {"a", ""}},
        {"", u',', {""}},
        {" a , b ", u',', {" a ", " b "}},
        {R"(a;"b;c";d)", u';', {"a", R"("b;c")", "d"}},
        {R"("x\";y";z)", u';', {R"("x\";y")", "z"}},
        // Outside quotes a backslash is an ordinary character; a trailing one stays.
        {R"(a\,b)", u',', {R"(a\)", "b"}},
        {R"("a\)", u',', {R"("a\)"}},
    };
    for (const auto& c : cases) {
        const QStringList pieces = cfl4::_splitOutsideQuotes(c.text, c.separator);
        EXPECT_EQ(pieces, c.pieces)
            << c.text.toStdString() << " gave [" << pieces.join("][").toStdString() << "]";
    }
}

TEST(CfL4Parse, UnquoteResolvesEscapesOnlyInsideSurroundingQuotes) {
    const struct {
        QString text;
        QString unquoted;
    } cases[] = {
        {R"("abc")", "abc"},     {R"("")", ""},           {R"(")", R"(")"},
        {"abc", "abc"},          {R"("abc)", R"("abc)"},  {R"(a\"b")", R"(a\"b")"},
        {R"("a\"b")", R"(a"b)"}, {R"("a\\b")", R"(a\b)"}, {R"("ab\")", R"(ab\)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfl4::_unquote(c.text).toStdString(), c.unquoted.toStdString());
    }
}

TEST(CfL4Parse, DescriptionIsAQueryStringWithLowerCaseKeys) {
    const QMap<QString, QString> expected{{"a", "4"}, {"b", "2"}, {"c", ""}, {"?d", "5"}};
    EXPECT_EQ(cfl4::_parseDesc(" ?A=1 & b = 2 &c=&a=4&=5&novalue& =6&?d=5 "), expected);
    EXPECT_EQ(cfl4::_parseDesc("??d=5"), (QMap<QString, QString>{{"?d", "5"}}));
    EXPECT_TRUE(cfl4::_parseDesc("").isEmpty());
}

TEST(CfL4Parse, NumbersAreNonNegativeAndFinite) {
    const struct {
        std::optional<QString> text;
        std::optional<double> ms;
        std::optional<qint64> count;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"12345", 12.345, 12345},
        {"0", 0.0, 0},
        {"1e3", 1.0, std::nullopt},
        {"2.5", 0.0025, std::nullopt},
        {"-5", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"NaN", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string label = c.text.value_or("(none)").toStdString();
        EXPECT_EQ(cfl4::_micros(c.text), c.ms) << label;
        EXPECT_EQ(cfl4::_count(c.text), c.count) << label;
    }
}

TEST(CfL4Parse, InfoTextFormShowsAbsentFieldsAsNull) {
    EXPECT_EQ(info(10.0, 12.345, 20, 0, 1).toString().toStdString(),
              "CfL4Info(minRtt: 10ms, rtt: 12.345ms, sent: 20, lost: 0, retrans: 1)");
    EXPECT_EQ(info({}, 2.0, {}, 3).toString().toStdString(),
              "CfL4Info(minRtt: null, rtt: 2ms, sent: null, lost: 3, retrans: null)");
}

}  // namespace
}  // namespace tarvik
