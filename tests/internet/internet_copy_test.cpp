#include "internet/internet_copy.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

namespace tarvik {
namespace {

using testing::kInf;
using testing::kNaN;

const std::string kExplainsLanTest =
    "A LAN test measures device-to-device speed inside your own network, which is what makes "
    "the comparison possible. It needs a second device running Tarvik.";
// Only when the history holds such results.
const std::string kAndOldResults =
    " Results recorded before this update do not say which network they were taken on, so they "
    "cannot be compared either.";

std::optional<std::string> text(const std::optional<QString>& value) {
    return value ? std::optional(value->toStdString()) : std::nullopt;
}

TEST(InternetCopyEvidence, WithoutAReferenceExplainsTheLanTest) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const BottleneckAssessment cases[] = {
        BottleneckAssessment{},
        BottleneckAssessment{BottleneckCase::unknown, 412.3},
        // A time or type alone is no reference.
        BottleneckAssessment{BottleneckCase::unknown, 412.3, std::nullopt, now,
                             QStringLiteral("wifi")},
    };
    for (const BottleneckAssessment& assessment : cases) {
        EXPECT_EQ(bottleneckEvidence(assessment, now).toStdString(), kExplainsLanTest);
    }
}

TEST(InternetCopyEvidence, NamesBothFiguresAndWhenTheLanOneWasTaken) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const struct {
        std::optional<QDateTime> lanAt;
        std::string expected;
    } cases[] = {
        {now.addSecs(-3 * 3600),
         "Compared with your best recent LAN test on this network (3h ago): 941.2 Mbps across the "
         "LAN against 412.3 Mbps from the internet."},
        {now.addSecs(-20),
         "Compared with your best recent LAN test on this network (just now): 941.2 Mbps across "
         "the LAN against 412.3 Mbps from the internet."},
        {std::nullopt,
         "Compared with your best recent LAN test on this network: 941.2 Mbps across the LAN "
         "against 412.3 Mbps from the internet."},
    };
    for (const auto& c : cases) {
        const BottleneckAssessment assessment{BottleneckCase::internetLimited, 412.3, 941.2,
                                              c.lanAt, QStringLiteral("ethernet")};
        EXPECT_EQ(bottleneckEvidence(assessment, now).toStdString(), c.expected);
    }
}

TEST(InternetCopyEvidence, FollowsAnAssessmentFromTheHistory) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    HistoryEntry entry;
    entry.dlMbps = 100;
    entry.networkType = QStringLiteral("wifi");
    entry.networkId = QStringLiteral("home-net");
    entry.createdAt = now.addSecs(-5 * 60).toLocalTime();
    const std::chrono::system_clock::time_point nowPoint{
        std::chrono::milliseconds{now.toMSecsSinceEpoch()}};

    const BottleneckAssessment found = assessBottleneck({entry}, QStringLiteral("home-net"),
                                                        QStringLiteral("wifi"), nowPoint, 400);
    EXPECT_EQ(bottleneckEvidence(found, now).toStdString(),
              "Compared with your best recent LAN test on this network (5m ago): 100.0 Mbps "
              "across the LAN against 400.0 Mbps from the internet.");

    const BottleneckAssessment none =
        assessBottleneck({entry}, QStringLiteral("office"), QStringLiteral("wifi"), nowPoint, 400);
    EXPECT_EQ(bottleneckEvidence(none, now).toStdString(), kExplainsLanTest);

    // A result from before networks were kept: said only when there is one.
    HistoryEntry unlabelled = entry;
    unlabelled.networkId.reset();
    for (const std::optional<QString>& here :
         {std::optional<QString>(QStringLiteral("office")), std::optional<QString>()}) {
        const BottleneckAssessment old =
            assessBottleneck({entry, unlabelled}, here, QStringLiteral("wifi"), nowPoint, 400);
        EXPECT_EQ(bottleneckEvidence(old, now).toStdString(), kExplainsLanTest + kAndOldResults);
    }
    const BottleneckAssessment nothing =
        assessBottleneck({}, std::nullopt, QStringLiteral("wifi"), nowPoint, 400);
    EXPECT_EQ(bottleneckEvidence(nothing, now).toStdString(), kExplainsLanTest);
}

TEST(InternetCopyLatency, HeadlineSaysHowMuchTheBusierDirectionAdded) {
    const std::string noneAdded =
        " — your connection stayed as responsive under load as it was when idle.";
    const struct {
        std::optional<double> bloat;
        std::optional<LoadPhase> worst;
        std::string expected;
    } cases[] = {
        {-3.2, LoadPhase::upload, "No added latency while uploading" + noneAdded},
        {0, LoadPhase::download, "No added latency while downloading" + noneAdded},
        {0, std::nullopt, "No added latency" + noneAdded},
        {0.5, LoadPhase::download, "Latency rose by 0.50 ms while downloading."},
        {47.3, LoadPhase::download, "Latency rose by 47 ms while downloading."},
        {4.26, LoadPhase::upload, "Latency rose by 4.3 ms while uploading."},
        {12.0, std::nullopt, "Latency rose by 12 ms."},
        // Idle is never the worse load; it names no phase.
        {12.0, LoadPhase::idle, "Latency rose by 12 ms."},
        {std::nullopt, LoadPhase::download, "Latency under load was not measured on this run."},
        {kNaN, LoadPhase::download, "Latency under load was not measured on this run."},
        {kInf, LoadPhase::upload, "Latency under load was not measured on this run."},
    };
    for (const auto& c : cases) {
        LatencyUnderLoadSummary summary;
        summary.idle = 10;
        summary.bloat = c.bloat;
        summary.worstPhase = c.worst;
        EXPECT_EQ(bufferbloatHeadline(summary).toStdString(), c.expected) << c.expected;
    }
}

TEST(InternetCopyLatency, BreakdownListsTheMeasuredPhasesInOrder) {
    const struct {
        std::optional<double> idle;
        std::optional<double> download;
        std::optional<double> upload;
        std::string expected;
    } cases[] = {
        {12.4, std::nullopt, std::nullopt, "Idle 12 ms"},
        {12.4, 58.1, 0.456, "Idle 12 ms · Download 58 ms · Upload 0.46 ms"},
        {std::nullopt, 3.14, 31, "Download 3.1 ms · Upload 31 ms"},
        {9.94, std::nullopt, 40, "Idle 9.9 ms · Upload 40 ms"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        LatencyUnderLoadSummary summary;
        summary.idle = c.idle;
        summary.download = c.download;
        summary.upload = c.upload;
        EXPECT_EQ(latencyBreakdown(summary).toStdString(), c.expected);
    }
}

TEST(InternetCopyEdge, NamesTheAddressAndTheEdgeThatArePresent) {
    const struct {
        const char* name;
        std::optional<CloudflareTrace> trace;
        std::optional<std::string> expected;
    } cases[] = {
        {"no trace", std::nullopt, std::nullopt},
        {"neither", CloudflareTrace{}, std::nullopt},
        {"colo only", CloudflareTrace{std::nullopt, QStringLiteral("AMS")}, "Cloudflare edge AMS"},
        {"ip only", CloudflareTrace{QStringLiteral("203.0.113.7"), std::nullopt},
         "Public IP 203.0.113.7"},
        {"both", CloudflareTrace{QStringLiteral("2001:db8::1"), QStringLiteral("FRA")},
         "Public IP 2001:db8::1 · Cloudflare edge FRA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(edgeAndIpLine(c.trace)), c.expected) << c.name;
    }
}

TEST(InternetCopyGrade, EachGradeHasItsMeaning) {
    const struct {
        std::optional<BufferbloatGrade> grade;
        std::optional<std::string> expected;
    } cases[] = {
        {BufferbloatGrade::a,
         "Calls, video and games stay responsive even while the link is busy."},
        {BufferbloatGrade::b,
         "Calls feel slightly late to react during big transfers, but do not break up."},
        {BufferbloatGrade::c,
         "Calls, remote desktop and games start to feel laggy during big transfers."},
        {BufferbloatGrade::d,
         "Expect people to talk over each other on calls while the link is busy."},
        {BufferbloatGrade::f, "Real-time use is effectively broken while the link is busy."},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(gradeMeaning(c.grade)), c.expected)
            << (c.grade ? gradeLetter(*c.grade).toStdString() : "none");
    }
}

}  // namespace
}  // namespace tarvik
