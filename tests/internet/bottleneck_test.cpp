#include "internet/bottleneck.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace tarvik {

void PrintTo(BottleneckCase verdict, std::ostream* out) {
    *out << "BottleneckCase(" << static_cast<int>(verdict) << ")";
}

void PrintTo(const BottleneckAssessment& a, std::ostream* out) {
    *out << "BottleneckAssessment(";
    PrintTo(a.verdict, out);
    *out << ", internet " << a.internetMbps << ", lan "
         << (a.lanMbps ? std::to_string(*a.lanMbps) : "none") << ", at "
         << (a.lanAt ? a.lanAt->toString(Qt::ISODateWithMs).toStdString() : "none") << ", type "
         << (a.lanNetworkType ? a.lanNetworkType->toStdString() : "none") << ")";
}

namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

using testing::kInf;
using testing::kNaN;
const QString kHome = QStringLiteral("home-net");
const QString kWifi = QStringLiteral("wifi");
const QString kEthernet = QStringLiteral("ethernet");

// A whole number of milliseconds, as the history stores times.
const system_clock::time_point kNow{milliseconds{1'800'000'000'123}};

QDateTime at(system_clock::time_point time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count());
}

HistoryEntry lanResult(double dlMbps, system_clock::time_point recordedAt,
                       const QString& networkType = kWifi, std::optional<QString> networkId = kHome,
                       bool sameHost = false) {
    HistoryEntry entry;
    entry.direction = QStringLiteral("sent");
    entry.peerName = QStringLiteral("desk");
    entry.dlMbps = dlMbps;
    entry.ulMbps = dlMbps;
    entry.networkType = networkType;
    entry.networkId = std::move(networkId);
    entry.sameHost = sameHost;
    entry.createdAt = at(recordedAt);
    return entry;
}

BottleneckAssessment noReference(double internetMbps) {
    return BottleneckAssessment{BottleneckCase::unknown, internetMbps};
}

TEST(BottleneckVerdict, ComparesTheSmallerFigureWithThreeQuartersOfTheLarger) {
    const struct {
        double internet;
        double lan;
        BottleneckCase expected;
    } cases[] = {
        {100, 400, BottleneckCase::internetLimited}, {400, 100, BottleneckCase::lanLimited},
        {300, 400, BottleneckCase::balanced},  // ratio exactly 0.75
        {400, 300, BottleneckCase::balanced},        {400, 400, BottleneckCase::balanced},
        {299, 400, BottleneckCase::internetLimited}, {400, 299, BottleneckCase::lanLimited},
        {0, 400, BottleneckCase::unknown},           {400, 0, BottleneckCase::unknown},
        {-100, 400, BottleneckCase::unknown},        {400, -100, BottleneckCase::unknown},
        {kNaN, 400, BottleneckCase::unknown},        {400, kNaN, BottleneckCase::unknown},
        {kInf, 400, BottleneckCase::unknown},        {400, kInf, BottleneckCase::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bottleneckVerdict(c.internet, c.lan), c.expected) << c.internet << " / " << c.lan;
    }
}

TEST(BottleneckVerdict, UsableMeansFiniteAndAboveZero) {
    const struct {
        double value;
        bool expected;
    } cases[] = {
        {1, true},     {0.001, true}, {std::numeric_limits<double>::denorm_min(), true},
        {0, false},    {-0.0, false}, {-1, false},
        {kNaN, false}, {kInf, false}, {-kInf, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_usable(c.value), c.expected) << c.value;
    }
}

TEST(BottleneckAssess, UsesAQualifyingResultWithAllItsFields) {
    const HistoryEntry reference = lanResult(100, kNow - hours(2), kEthernet);
    const BottleneckAssessment assessment =
        assessBottleneck({reference}, kHome, kEthernet, kNow, 400);
    EXPECT_EQ(assessment, (BottleneckAssessment{BottleneckCase::lanLimited, 400, 100,
                                                reference.createdAt, kEthernet}));
    EXPECT_EQ(assessment.sentence().toStdString(),
              "Your internet connection is faster than your wired network is carrying — the "
              "limit is inside your own network.");
}

TEST(BottleneckAssess, AResultCountsUpToAndIncludingTwentyFourHours) {
    const system_clock::time_point recorded = kNow - hours(24);
    const struct {
        system_clock::time_point now;
        bool used;
    } cases[] = {
        {recorded + hours(24), true},
        // Compared in whole microseconds: part of one more does not count yet.
        {recorded + hours(24) + nanoseconds(999), true},
        {recorded + hours(24) + microseconds(1), false},
        {recorded + hours(25), false},
        // Recorded "in the future" (the clock was set back since): counts as recorded now.
        {recorded - hours(1), true},
    };
    const QList<HistoryEntry> entries{lanResult(100, recorded)};
    for (const auto& c : cases) {
        const BottleneckAssessment assessment = assessBottleneck(entries, kHome, kWifi, c.now, 400);
        if (c.used) {
            EXPECT_EQ(assessment, (BottleneckAssessment{BottleneckCase::lanLimited, 400, 100,
                                                        at(recorded), kWifi}))
                << (c.now - recorded).count();
        } else {
            EXPECT_EQ(assessment, noReference(400)) << (c.now - recorded).count();
        }
    }
}

TEST(BottleneckAssess, IgnoresResultsFromElsewhereOrWithoutAFigure) {
    const HistoryEntry fallback = lanResult(100, kNow - hours(3));
    const HistoryEntry invalidTime = [] {
        HistoryEntry entry = lanResult(900, kNow - minutes(1));
        entry.createdAt = QDateTime();
        return entry;
    }();
    const struct {
        const char* name;
        HistoryEntry entry;
        double expectedLan;
    } cases[] = {
        // The same entry unchanged is used, so each case below fails by the one difference.
        {"qualifying", lanResult(900, kNow - minutes(1)), 900},
        {"same host", lanResult(900, kNow - minutes(1), kWifi, kHome, true), 100},
        {"other network key", lanResult(900, kNow - minutes(1), kWifi, QStringLiteral("office")),
         100},
        {"key differs in case",
         lanResult(900, kNow - minutes(1), kWifi, QStringLiteral("HOME-NET")), 100},
        {"other network type", lanResult(900, kNow - minutes(1), kEthernet), 100},
        {"type differs in case", lanResult(900, kNow - minutes(1), QStringLiteral("WiFi")), 100},
        {"recorded without a key", lanResult(900, kNow - minutes(1), kWifi, std::nullopt), 100},
        {"no download figure", lanResult(0, kNow - minutes(1)), 100},
        {"not a number", lanResult(kNaN, kNow - minutes(1)), 100},
        {"infinite", lanResult(kInf, kNow - minutes(1)), 100},
        {"unknown time", invalidTime, 100},
    };
    for (const auto& c : cases) {
        const BottleneckAssessment assessment =
            assessBottleneck({c.entry, fallback}, kHome, kWifi, kNow, 400);
        EXPECT_EQ(assessment.lanMbps, c.expectedLan) << c.name;
    }
}

TEST(BottleneckAssess, KeepsTheFastestAndTheNewestAmongEqualFigures) {
    const HistoryEntry newer200 = lanResult(200, kNow - hours(1));
    const HistoryEntry older350 = lanResult(350, kNow - hours(5));
    const BottleneckAssessment fastest =
        assessBottleneck({newer200, older350}, kHome, kWifi, kNow, 100);
    EXPECT_EQ(fastest, (BottleneckAssessment{BottleneckCase::internetLimited, 100, 350,
                                             older350.createdAt, kWifi}));

    const HistoryEntry newer300 = lanResult(300, kNow - hours(1));
    const HistoryEntry older300 = lanResult(300, kNow - hours(5));
    const BottleneckAssessment equal =
        assessBottleneck({newer300, older300, newer200}, kHome, kWifi, kNow, 100);
    EXPECT_EQ(equal.lanAt, newer300.createdAt);
}

TEST(BottleneckAssess, WithoutAUsableReferenceTheVerdictIsUnknownWithNoLanFields) {
    const QList<HistoryEntry> good{lanResult(400, kNow - hours(1))};
    const struct {
        const char* name;
        QList<HistoryEntry> entries;
        std::optional<QString> networkId;
        double internetMbps;
    } cases[] = {
        {"no history", {}, kHome, 100},           {"network key absent", good, std::nullopt, 100},
        {"internet 0", good, kHome, 0},           {"internet negative", good, kHome, -5},
        {"internet infinite", good, kHome, kInf},
    };
    for (const auto& c : cases) {
        const BottleneckAssessment assessment =
            assessBottleneck(c.entries, c.networkId, kWifi, kNow, c.internetMbps);
        EXPECT_EQ(assessment, noReference(c.internetMbps)) << c.name;
        EXPECT_EQ(assessment.sentence().toStdString(),
                  "No recent LAN result on this network, so the limiting side is unknown — run a "
                  "LAN test to find out.")
            << c.name;
    }
}

TEST(BottleneckSentence, EveryVerdictForEveryNetworkType) {
    const std::optional<QString> other = QStringLiteral("cellular");
    const std::string unknown =
        "No recent LAN result on this network, so the limiting side is unknown — run a LAN test "
        "to find out.";
    const struct {
        BottleneckCase verdict;
        std::optional<QString> type;
        std::string expected;
    } cases[] = {
        {BottleneckCase::internetLimited, kWifi,
         "Your Wi-Fi isn't the limit — your internet connection is."},
        {BottleneckCase::internetLimited, kEthernet,
         "Your wired network isn't the limit — your internet connection is."},
        {BottleneckCase::internetLimited, other,
         "Your local network isn't the limit — your internet connection is."},
        {BottleneckCase::internetLimited, std::nullopt,
         "Your local network isn't the limit — your internet connection is."},
        {BottleneckCase::lanLimited, kWifi,
         "Your internet connection is faster than your Wi-Fi is carrying — the limit is inside "
         "your own network."},
        {BottleneckCase::lanLimited, kEthernet,
         "Your internet connection is faster than your wired network is carrying — the limit is "
         "inside your own network."},
        {BottleneckCase::lanLimited, other,
         "Your internet connection is faster than your local network is carrying — the limit is "
         "inside your own network."},
        {BottleneckCase::lanLimited, std::nullopt,
         "Your internet connection is faster than your local network is carrying — the limit is "
         "inside your own network."},
        {BottleneckCase::balanced, kWifi,
         "Both sides are similar — neither your Wi-Fi nor your internet connection stands out as "
         "the limit."},
        {BottleneckCase::balanced, kEthernet,
         "Both sides are similar — neither your wired network nor your internet connection "
         "stands out as the limit."},
        {BottleneckCase::balanced, other,
         "Both sides are similar — neither your local network nor your internet connection "
         "stands out as the limit."},
        {BottleneckCase::balanced, std::nullopt,
         "Both sides are similar — neither your local network nor your internet connection "
         "stands out as the limit."},
        {BottleneckCase::unknown, kWifi, unknown},
        {BottleneckCase::unknown, kEthernet, unknown},
        {BottleneckCase::unknown, other, unknown},
        {BottleneckCase::unknown, std::nullopt, unknown},
    };
    for (const auto& c : cases) {
        const QString type = c.type.value_or(QStringLiteral("(absent)"));
        EXPECT_EQ(bottleneckSentence(c.verdict, c.type).toStdString(), c.expected)
            << static_cast<int>(c.verdict) << " " << type.toStdString();
        const BottleneckAssessment assessment{c.verdict, 100, 100, std::nullopt, c.type};
        EXPECT_EQ(assessment.sentence().toStdString(), c.expected)
            << static_cast<int>(c.verdict) << " " << type.toStdString();
    }
}

TEST(BottleneckSentence, CapitaliseChangesOnlyTheFirstCharacter) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("your Wi-Fi"), QStringLiteral("Your Wi-Fi")},
        {QStringLiteral("already Upper"), QStringLiteral("Already Upper")},
        {QStringLiteral("Your"), QStringLiteral("Your")},
        {QStringLiteral("\u00e9tage wIFI"), QStringLiteral("\u00c9tage wIFI")},
        // One character in two code units (U+10428 DESERET SMALL LETTER LONG I).
        {QString::fromUcs4(U"\U00010428x"), QString::fromUcs4(U"\U00010400x")},
        {QStringLiteral("1st"), QStringLiteral("1st")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_capitalise(c.text).toStdString(), c.expected.toStdString());
    }
}

TEST(BottleneckAssessmentReadOuts, CauseNoteOnlyWhenOneSideStandsOut) {
    const struct {
        BottleneckCase verdict;
        std::optional<std::string> expected;
    } cases[] = {
        {BottleneckCase::internetLimited,
         "This shows where the limit is, not why. A plan ceiling, congestion between you and "
         "your provider, and a failing modem all look the same from here."},
        {BottleneckCase::lanLimited,
         "This shows where the limit is, not why. Distance from the access point, interference, "
         "old cabling and a slow switch port all look the same from here."},
        {BottleneckCase::balanced, std::nullopt},
        {BottleneckCase::unknown, std::nullopt},
    };
    for (const auto& c : cases) {
        const BottleneckAssessment assessment{c.verdict, 100, 400, std::nullopt, kWifi};
        const std::optional<QString> note = assessment.causeNote();
        EXPECT_EQ(note ? std::optional(note->toStdString()) : std::nullopt, c.expected)
            << static_cast<int>(c.verdict);
    }
}

TEST(BottleneckAssessmentReadOuts, ReferenceWasWirelessOnlyWithAWifiFigure) {
    const struct {
        const char* name;
        BottleneckAssessment assessment;
        bool expected;
    } cases[] = {
        {"wifi reference", {BottleneckCase::internetLimited, 100, 400, std::nullopt, kWifi}, true},
        {"ethernet reference",
         {BottleneckCase::internetLimited, 100, 400, std::nullopt, kEthernet},
         false},
        {"type without a figure",
         {BottleneckCase::unknown, 100, std::nullopt, std::nullopt, kWifi},
         false},
        {"figure without a type",
         {BottleneckCase::internetLimited, 100, 400, std::nullopt, std::nullopt},
         false},
        {"no reference", noReference(100), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.assessment.lanReferenceWasWireless(), c.expected) << c.name;
    }

    // From the history: a Wi-Fi reference, spoken of as such.
    const BottleneckAssessment fromHistory =
        assessBottleneck({lanResult(400, kNow - hours(1))}, kHome, kWifi, kNow, 100);
    EXPECT_TRUE(fromHistory.lanReferenceWasWireless());
    EXPECT_EQ(fromHistory.sentence().toStdString(),
              "Your Wi-Fi isn't the limit — your internet connection is.");
}

}  // namespace
}  // namespace tarvik
