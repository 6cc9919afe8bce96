#include "core/failure_wording.h"
#include "internet/internet_disclosure.h"
#include "internet/internet_failure_wording.h"
#include "internet/ui/bottleneck_card.h"
#include "internet/ui/details_card.h"
#include "internet/ui/internet_consent_dialog.h"
#include "internet/ui/internet_test_screen.h"
#include "support/screen_fixture.h"
#include "support/speed_service_standin.h"
#include "widgets/bufferbloat_card.h"
#include "widgets/grade_badge.h"
#include "widgets/radial_gauge.h"
#include "widgets/title_bar.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QToolButton>

namespace tarvik::testing {
namespace {

using namespace std::chrono_literals;

InternetTestProgress step(InternetPhase phase, double dl, double ul, double ping,
                          std::optional<double> jitter, double progress) {
    return {.phase = phase,
            .downloadMbps = dl,
            .uploadMbps = ul,
            .pingMs = ping,
            .jitterMs = jitter,
            .progress = progress};
}

// A result with every optional figure present.
InternetTestResult fullResult(double downloadMbps = 412.7) {
    return {.downloadMbps = downloadMbps,
            .uploadMbps = 87.1,
            .pingMs = 12.4,
            .jitterMs = 1.3,
            .latency = {.idle = 12.4,
                        .download = 58.0,
                        .upload = 31.0,
                        .bloat = 45.6,
                        .worstPhase = LoadPhase::download,
                        .grade = BufferbloatGrade::b},
            .edgeDownload = CfL4Info{.minRtt = 9.8, .lost = 3},
            .edgeUpload = CfL4Info{.minRtt = 10.2, .retrans = 7},
            .uploadAccounting = 0.99734,
            .elapsed = 31234567us};
}

// A whole run ending in `result`.
QList<InternetTestProgress> runTo(const InternetTestResult& result) {
    const double dl = result.downloadMbps;
    const double ul = result.uploadMbps;
    InternetTestProgress done =
        step(InternetPhase::done, dl, ul, result.pingMs, result.jitterMs, 1);
    done.result = result;
    return {step(InternetPhase::ping, 0, 0, 0, std::nullopt, 0.05),
            step(InternetPhase::download, dl, 0, result.pingMs, result.jitterMs, 0.3),
            step(InternetPhase::upload, dl, ul, result.pingMs, result.jitterMs, 0.8), done};
}

InternetScript heldAtPing() {
    return {{step(InternetPhase::ping, 0, 0, 0, std::nullopt, 0.02)}, 10ms, true};
}

NewLanResult lanResult(double mbps, const QString& type, const QString& networkId) {
    return {.direction = QStringLiteral("sent"),
            .myRole = QStringLiteral("client"),
            .peerName = QStringLiteral("Desk"),
            .peerKind = QStringLiteral("app"),
            .dlMbps = mbps,
            .ulMbps = mbps,
            .pingMs = 1,
            .jitterMs = 0.1,
            .networkType = type,
            .networkId = networkId};
}

class InternetScreensTest : public ScreenTest {
protected:
    InternetController& internet() { return h.internet(); }
    void agree() { h.settings().acceptInternetTestDisclosure(); }
    void openInternet() { click("toolInternet"); }
    bool phaseIs(InternetUiPhase phase) { return internet().uiPhase() == phase; }

    // From the home screen, agreed, a run to `result` with its after-result work done.
    void resultScreenFor(const InternetTestResult& result) {
        agree();
        h.internetScript = InternetScript{runTo(result)};
        openInternet();
        ASSERT_TRUE(waitUntil([&] {
            return topName() == "internetResultScreen" && phaseIs(InternetUiPhase::result) &&
                   !internet().comparing();
        }));
        settle();
    }
    QStringList texts(const char* name) {
        QStringList out;
        for (QLabel* label : top()->findChildren<QLabel*>(QString::fromLatin1(name))) {
            out << label->text();
        }
        return out;
    }
    QStringList tabOrder(int steps) {
        top()->setFocus();
        QStringList order;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        return order;
    }
};

TEST_F(InternetScreensTest, NoticeUntilAgreementThenTheTestStartsByItself) {
    h.internetScript = heldAtPing();
    EXPECT_TRUE(need("toolInternet")->isEnabled());
    openInternet();
    ASSERT_EQ(topName(), "internetTestScreen");
    EXPECT_EQ(need<TitleBar>("titleBar")->title(), "Internet Speed");
    EXPECT_TRUE(shown("internetDisclosureView"));
    EXPECT_FALSE(shown("internetIdleView"));
    EXPECT_FALSE(shown("internetRunningView"));
    EXPECT_EQ(text("disclosureTitle"), "This test leaves your network");
    EXPECT_TRUE(shown("disclosureGlobe"));
    const QStringList paragraphs = texts("disclosureParagraph");
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_TRUE(paragraphs[0].endsWith("public speed-test service at speed.cloudflare.com."));
    EXPECT_EQ(paragraphs[2],
              "You only need to agree once. Every other Tarvik tool keeps working without it.");
    EXPECT_EQ(need<QAbstractButton>("internetAgree")->text(),
              QStringLiteral("I understand \u2014 run the test"));
    settle();
    EXPECT_EQ(h.internetRuns, 0);
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));

    click("internetAgree");
    EXPECT_TRUE(h.preferences().values.contains("internet_test_disclosure_ack"));
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::running); }));
    settle();
    EXPECT_EQ(h.internetRuns, 1);
    EXPECT_FALSE(shown("internetDisclosureView"));
    EXPECT_TRUE(shown("internetRunningView"));
    EXPECT_EQ(text("internetCaption"), "Testing against Cloudflare's public speed-test service");
}

TEST_F(InternetScreensTest, NotNowClosesTheScreenAndStoresNothing) {
    openInternet();
    click("internetDecline");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());
    EXPECT_FALSE(h.preferences().values.contains("internet_test_disclosure_ack"));
    EXPECT_EQ(h.internetRuns, 0);
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));
    openInternet();  // still asks
    EXPECT_TRUE(shown("internetDisclosureView"));
}

TEST_F(InternetScreensTest, AnAgreementThatCannotBeStoredKeepsTheNoticeAndRunsNothing) {
    h.preferences().failWrites = true;
    openInternet();
    click("internetAgree");
    EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());
    EXPECT_TRUE(shown("internetDisclosureView"));
    EXPECT_TRUE(text("internetAgreementError").startsWith("Could not save your agreement: "));
    settle();
    EXPECT_EQ(h.internetRuns, 0);
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));
}

TEST_F(InternetScreensTest, WithAgreementTheTestStartsAfterTheFirstFrameAndEscCancelsIt) {
    agree();
    h.internetScript = heldAtPing();
    shell->open(Destination::internetTest);
    // The first frame shows the idle view; the test has not started yet.
    ASSERT_EQ(topName(), "internetTestScreen");
    EXPECT_TRUE(shown("internetIdleView"));
    EXPECT_EQ(need<RadialGauge>("internetIdleGauge")->value(), 0);
    EXPECT_EQ(h.internetRuns, 0);
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::running); }));
    settle();
    EXPECT_EQ(h.internetRuns, 1);
    EXPECT_TRUE(shown("internetRunningView"));

    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));
    settle();
    EXPECT_EQ(h.internetRuns, 1);
}

TEST_F(InternetScreensTest, AHeldResultGoesStraightToTheResultScreen) {
    agree();
    h.internetScript = InternetScript{runTo(fullResult())};
    auto run = internet().run();
    ASSERT_TRUE(
        waitUntil([&] { return phaseIs(InternetUiPhase::result) && !internet().comparing(); }));
    openInternet();
    settle();
    EXPECT_EQ(topName(), "internetResultScreen");
    EXPECT_EQ(nav().depth(), 2);  // the test screen gave its place
    EXPECT_EQ(h.internetRuns, 1);
}

// A failure is over once seen: opening the screen again tries afresh, as the first opening did.
TEST_F(InternetScreensTest, OpeningTheScreenAfterAFailedRunStartsAFreshTest) {
    agree();
    InternetTestProgress failed = step(InternetPhase::error, 300, 2, 12, 1, 0.7);
    failed.error = QStringLiteral("upload failed: upload returned HTTP 403");
    failed.failedPhase = InternetPhase::upload;
    h.internetScript = InternetScript{{failed}};
    auto run = internet().run();
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::error); }));
    h.internetScript = heldAtPing();
    openInternet();
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::running); }));
    settle();
    EXPECT_EQ(h.internetRuns, 2);
    EXPECT_TRUE(shown("internetRunningView"));
    EXPECT_FALSE(shown("internetErrorView"));
    click("backButton");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));  // leaving cancels the running test
}

TEST_F(InternetScreensTest, LiveFiguresFollowTheController) {
    agree();
    h.internetScript = heldAtPing();
    openInternet();
    const struct {
        InternetTestProgress event;
        const char* stage;
        double gauge;
        const char* figure;  // nullptr: no figure
        const char* ping;    // nullptr: no ping line
    } cases[] = {
        // The first probe is still out: no figure yet, not even a zero.
        {step(InternetPhase::ping, 0, 0, 0, std::nullopt, 0.0), "Connecting\u2026", 0, nullptr,
         nullptr},
        {step(InternetPhase::ping, 0, 0, 14.2, std::nullopt, 0.05), "Ping", 0, nullptr,
         "Ping 14 ms \u00B7 jitter \u2014"},
        {step(InternetPhase::download, 412.66, 0, 12.4, 1.3, 0.3), "Download", 412.66, "412.7 Mbps",
         "Ping 12 ms \u00B7 jitter 1.3 ms"},
        // The last download event: the label moves on, the gauge still shows the download.
        {step(InternetPhase::download, 412.66, 0, 12.4, 1.3, 0.55), "Upload", 412.66, "412.7 Mbps",
         "Ping 12 ms \u00B7 jitter 1.3 ms"},
        {step(InternetPhase::upload, 412.66, 87.14, 9.5, std::nullopt, 0.8), "Upload", 87.14,
         "87.1 Mbps", "Ping 9.5 ms \u00B7 jitter \u2014"},
        {step(InternetPhase::upload, 412.66, 90, 0.4, 0.05, 1.3), "Upload", 90, "90.0 Mbps",
         "Ping 0.40 ms \u00B7 jitter 0.05 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.progress);
        internet().reset();
        h.internetScript = InternetScript{{c.event}, 5ms, true};
        auto run = internet().run();
        ASSERT_TRUE(waitUntil([&] { return internet().progress() == c.event.progress; }));
        settle();
        EXPECT_EQ(text("internetStage"), QString::fromUtf8(c.stage));
        EXPECT_DOUBLE_EQ(need<RadialGauge>("internetGauge")->value(), c.gauge);
        EXPECT_EQ(shown("internetFigure"), c.figure != nullptr);
        if (c.figure) {
            EXPECT_EQ(text("internetFigure"), c.figure);
        }
        EXPECT_EQ(shown("internetPing"), c.ping != nullptr);
        if (c.ping) {
            EXPECT_EQ(text("internetPing"), QString::fromUtf8(c.ping));
        }
        EXPECT_EQ(need<QProgressBar>("internetProgress")->value(),
                  static_cast<int>(std::min(c.event.progress, 1.0) * 1000));
    }
}

TEST_F(InternetScreensTest, FailureShowsItsPhaseAndRetryRunsAgain) {
    agree();
    InternetTestProgress failed = step(InternetPhase::error, 300, 2, 12, 1, 0.7);
    failed.error = QStringLiteral("upload failed: upload returned HTTP 403");
    failed.failedPhase = InternetPhase::upload;
    h.internetScript = InternetScript{{step(InternetPhase::download, 300, 0, 12, 1, 0.3), failed}};
    openInternet();
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::error); }));
    ASSERT_TRUE(waitUntil([&] { return shown("internetErrorView"); }));  // after the start shows
    settle();
    EXPECT_FALSE(shown("internetRunningView"));
    EXPECT_EQ(text("internetErrorTitle"), "Test failed");
    EXPECT_EQ(need("internetErrorTitle")->property("tone").toString(), "error");
    EXPECT_EQ(text("internetFailedPhase"), "Failed during: upload");
    EXPECT_EQ(text("internetErrorMessage"), "upload failed: upload returned HTTP 403");
    EXPECT_EQ(text("internetErrorNote"),
              "No speed is reported for a failed run. A test that could not complete has no "
              "honest number to show.");

    EXPECT_EQ(text("internetFailedAt"),
              QStringLiteral("Failed at ") + internet().failedAt()->toString("HH:mm:ss"));

    h.internetScript = heldAtPing();
    click("internetRetry");
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::running); }));
    settle();
    EXPECT_EQ(h.internetRuns, 2);
    EXPECT_TRUE(shown("internetRunningView"));
    click("internetCancel");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));
}

// A failure that comes back within milliseconds: Retry still shows the test starting, and the
// error view then says when it failed, in the internet test's words rather than the platform's.
TEST_F(InternetScreensTest, RetryOfAnInstantFailureVisiblyRunsAndWordsTheFailure) {
    agree();
    InternetTestProgress offline = step(InternetPhase::error, 0, 0, 0, std::nullopt, 0);
    offline.error =
        QStringLiteral("Failed host lookup: 'speed.example' Name or service not known errno = -2");
    offline.failedPhase = InternetPhase::ping;
    h.internetScript = InternetScript{{offline}};
    openInternet();
    ASSERT_TRUE(waitUntil([&] { return shown("internetErrorView"); }));
    EXPECT_EQ(text("internetErrorMessage"), internetFailureSentences().nameLookup);
    EXPECT_EQ(text("internetFailedPhase"), "Failed during: ping");

    bool runningSeen = false;
    h.internetScript = InternetScript{{offline}};
    click("internetRetry");
    QElapsedTimer clock;
    clock.start();
    while (!shown("internetErrorView") && clock.elapsed() < 5000) {
        runningSeen = runningSeen || shown("internetRunningView");
        waitUntil([] { return false; }, 20ms);
    }
    EXPECT_TRUE(runningSeen);
    EXPECT_GE(clock.elapsed(), InternetTestScreen::kMinimumRunningMs - 50);
    EXPECT_EQ(h.internetRuns, 2);
    EXPECT_TRUE(text("internetFailedAt").startsWith("Failed at "));
}

TEST_F(InternetScreensTest, FailureWithoutDetailsSaysSoAndBackClearsIt) {
    agree();
    h.internetScript = InternetScript{{step(InternetPhase::error, 0, 0, 0, std::nullopt, 0.02)}};
    openInternet();
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::error); }));
    ASSERT_TRUE(waitUntil([&] { return shown("internetErrorView"); }));  // after the start shows
    settle();
    EXPECT_FALSE(shown("internetFailedPhase"));
    EXPECT_EQ(text("internetErrorMessage"), "Something went wrong.");
    click("internetBack");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));
}

TEST_F(InternetScreensTest, EachVerdictShowsItsOutlineIconNotesAndButton) {
    const QString internetCause = QStringLiteral(
        "This shows where the limit is, not why. A plan ceiling, congestion between you and your "
        "provider, and a failing modem all look the same from here.");
    const QString lanCause = QStringLiteral(
        "This shows where the limit is, not why. Distance from the access point, interference, "
        "old cabling and a slow switch port all look the same from here.");
    const struct {
        const char* name;
        double internetMbps;
        std::optional<double> lanMbps;
        const char* type;
        const char* sentence;
        BottleneckCard::Outline outline;
        const char* icon;
        bool wifiNote;
        QString cause;
    } cases[] = {
        {"internetLimited", 100, 400, "ethernet",
         "Your wired network isn't the limit \u2014 your internet connection is.",
         BottleneckCard::Outline::accent, "insights", false, internetCause},
        {"lanLimited", 400, 100, "wifi",
         "Your internet connection is faster than your Wi-Fi is carrying \u2014 the limit is "
         "inside your own network.",
         BottleneckCard::Outline::accent, "insights", true, lanCause},
        {"balanced", 300, 400, "ethernet",
         "Both sides are similar \u2014 neither your wired network nor your internet connection "
         "stands out as the limit.",
         BottleneckCard::Outline::accent, "insights", false, QString()},
        {"unknown", 100, std::nullopt, "ethernet",
         "No recent LAN result on this network, so the limiting side is unknown \u2014 run a LAN "
         "test to find out.",
         BottleneckCard::Outline::muted, "help", false, QString()},
    };
    int network = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a network of its own, so earlier LAN rows do not count.
        const QString key = QStringLiteral("10.0.%1.0/24").arg(++network);
        h.internetNetworkId = key;
        h.internetNetworkType = QString::fromLatin1(c.type);
        if (c.lanMbps) {
            h.history().insert(lanResult(*c.lanMbps, QString::fromLatin1(c.type), key));
        }
        resultScreenFor(fullResult(c.internetMbps));
        auto* card = need<BottleneckCard>("bottleneckCard");
        ASSERT_NE(card, nullptr);
        const bool known = c.lanMbps.has_value();
        EXPECT_EQ(card->outline(), c.outline);
        EXPECT_EQ(need("bottleneckIcon")->property("icon").toString(), c.icon);
        EXPECT_EQ(text("bottleneckHeading"), "Where is the bottleneck?");
        EXPECT_EQ(text("bottleneckSentence"), QString::fromUtf8(c.sentence));
        if (known) {
            EXPECT_EQ(text("bottleneckEvidence"),
                      QStringLiteral("Compared with your best recent LAN test on this network "
                                     "(just now): %1 Mbps across the LAN against %2 Mbps from the "
                                     "internet.")
                          .arg(*c.lanMbps, 0, 'f', 1)
                          .arg(c.internetMbps, 0, 'f', 1));
        } else {
            EXPECT_TRUE(
                text("bottleneckEvidence").startsWith("A LAN test measures device-to-device"));
        }
        EXPECT_EQ(shown("bottleneckWifiNote"), c.wifiNote);
        EXPECT_EQ(shown("bottleneckCauseNote"), !c.cause.isEmpty());
        if (!c.cause.isEmpty()) {
            EXPECT_EQ(text("bottleneckCauseNote"), c.cause);
        }
        EXPECT_EQ(shown("bottleneckMatchingNote"), known);
        EXPECT_EQ(shown("bottleneckRunLan"), !known);
        EXPECT_EQ(text("contextLine"),
                  QStringLiteral("Public IP 203.0.113.7 \u00B7 Cloudflare edge AMS"));
        click("internetDone");
        EXPECT_EQ(topName(), "homeScreen");
        EXPECT_EQ(nav().depth(), 1);
        EXPECT_TRUE(phaseIs(InternetUiPhase::idle));
        EXPECT_FALSE(internet().result());
    }
    EXPECT_EQ(h.history().internetEntries().size(), 4);
}

TEST_F(InternetScreensTest, CardsWaitForTheAfterResultWorkAndDetailsStayOpen) {
    SignalFlag trace;
    h.traceGate = &trace;
    agree();
    h.internetScript = InternetScript{runTo(fullResult())};
    openInternet();
    ASSERT_TRUE(waitUntil([&] { return topName() == "internetResultScreen"; }));
    settle();
    EXPECT_TRUE(internet().comparing());
    EXPECT_EQ(text("bottleneckWaiting"),
              QStringLiteral("Checking for a LAN result to compare\u2026"));
    EXPECT_TRUE(shown("spinner", need("bottleneckCard")));
    EXPECT_EQ(text("contextLine"), QStringLiteral("Looking up the public address\u2026"));
    EXPECT_TRUE(text("contextNote").startsWith("Tarvik asks the speed-test service"));
    const int pendingHeight = need("contextCard")->height();
    EXPECT_FALSE(shown("detailsContent"));
    click("detailsToggle");
    EXPECT_TRUE(shown("detailsContent"));

    trace.raise();
    ASSERT_TRUE(waitUntil([&] { return !internet().comparing(); }));
    settle();
    EXPECT_EQ(find("bottleneckWaiting"), nullptr);
    EXPECT_TRUE(shown("bottleneckSentence"));
    EXPECT_EQ(text("contextLine"),
              QStringLiteral("Public IP 203.0.113.7 \u00B7 Cloudflare edge AMS"));
    EXPECT_EQ(text("contextNote"),
              "The edge code identifies the Cloudflare location that served this test, not a "
              "city. Tarvik is not told your ISP.");
    EXPECT_NEAR(need("contextCard")->height(), pendingHeight, 4);  // nothing below it moves
    EXPECT_TRUE(shown("detailsContent"));                          // rebuilt, still open
    EXPECT_EQ(h.history().internetEntries().size(), 1);
}

TEST_F(InternetScreensTest, FiguresWithoutJitterTraceOrLoadedLatency) {
    h.internetTrace.reset();
    InternetTestResult result = fullResult();
    result.jitterMs.reset();
    result.latency = {.idle = 12.4};
    resultScreenFor(result);
    EXPECT_EQ(need<TitleBar>("titleBar")->title(), "Internet Result");
    EXPECT_EQ(text("statValue", need("statDownload")), "412.7 Mbps");
    EXPECT_EQ(text("statValue", need("statUpload")), "87.1 Mbps");
    EXPECT_EQ(text("statValue", need("statPing")), "12 ms");
    EXPECT_EQ(text("statValue", need("statJitter")), QStringLiteral("\u2014"));
    // The lookup has ended without an answer.
    EXPECT_EQ(text("contextLine"), "Public IP unavailable for this run.");
    EXPECT_TRUE(text("contextNote").startsWith("The speed-test service did not say"));
    EXPECT_EQ(text("bufferbloatLabel"), "Latency under load");
    EXPECT_EQ(text("bufferbloatHeadline"), "Latency under load was not measured on this run.");
    EXPECT_EQ(need<GradeBadge>("gradeBadge")->letter(), QStringLiteral("\u2014"));
    EXPECT_EQ(need<GradeBadge>("gradeBadge")->outlineColor(), QColor(0x8A, 0x97, 0xAC));
    EXPECT_FALSE(shown("bufferbloatMeaning"));
    EXPECT_EQ(text("bufferbloatBreakdown"), "Idle 12 ms");
    // Ping and Idle on one screen, each said for what it is.
    EXPECT_EQ(text("bufferbloatBreakdownNote"),
              "Each is the median round trip while the link was idle or busy. Ping above is the "
              "shortest idle round trip, so it reads a little lower than Idle.");
}

TEST(InternetGradeBadge, LetterOutlineAndMeaningPerGrade) {
    const struct {
        std::optional<BufferbloatGrade> grade;
        const char* letter;
        QColor outline;
        const char* meaning;  // nullptr: none shown
    } cases[] = {
        {BufferbloatGrade::a, "A", QColor(0x22, 0xD3, 0xEE),
         "Calls, video and games stay responsive even while the link is busy."},
        {BufferbloatGrade::b, "B", QColor(0x22, 0xD3, 0xEE),
         "Calls feel slightly late to react during big transfers, but do not break up."},
        {BufferbloatGrade::c, "C", QColor(0x8B, 0x5C, 0xF6),
         "Calls, remote desktop and games start to feel laggy during big transfers."},
        {BufferbloatGrade::d, "D", QColor(0x8B, 0x5C, 0xF6),
         "Expect people to talk over each other on calls while the link is busy."},
        {BufferbloatGrade::f, "F", QColor(0x8B, 0x5C, 0xF6),
         "Real-time use is effectively broken while the link is busy."},
        {std::nullopt, "\u2014", QColor(0x8A, 0x97, 0xAC), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        LatencyUnderLoadSummary summary{.idle = 10, .download = 90, .upload = 20};
        if (c.grade) {
            summary.bloat = 80;
            summary.worstPhase = LoadPhase::download;
            summary.grade = c.grade;
        }
        BufferbloatCard card(summary);
        auto* badge = card.findChild<GradeBadge*>(QStringLiteral("gradeBadge"));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->size(), QSize(46, 46));
        EXPECT_EQ(badge->letter(), QString::fromUtf8(c.letter));
        EXPECT_EQ(badge->outlineColor(), c.outline);
        auto* meaning = card.findChild<QLabel*>(QStringLiteral("bufferbloatMeaning"));
        EXPECT_EQ(meaning != nullptr, c.meaning != nullptr);
        if (meaning && c.meaning) {
            EXPECT_EQ(meaning->text(), QString::fromUtf8(c.meaning));
        }
        auto* breakdown = card.findChild<QLabel*>(QStringLiteral("bufferbloatBreakdown"));
        ASSERT_NE(breakdown, nullptr);
        EXPECT_EQ(breakdown->text(),
                  QStringLiteral("Idle 10 ms \u00B7 Download 90 ms \u00B7 Upload 20 ms"));
    }
    BufferbloatCard nothing(LatencyUnderLoadSummary{});
    EXPECT_EQ(nothing.findChild<QLabel*>(QStringLiteral("bufferbloatBreakdown")), nullptr);
    EXPECT_EQ(nothing.findChild<QLabel*>(QStringLiteral("bufferbloatBreakdownNote")), nullptr);
}

TEST_F(InternetScreensTest, DetailsOpenOnRequestWithTheirLinesInOrder) {
    resultScreenFor(fullResult());
    EXPECT_EQ(text("detailsTitle"), "Measurement details");
    EXPECT_FALSE(shown("detailsContent"));
    click("detailsToggle");
    EXPECT_TRUE(shown("detailsContent"));
    EXPECT_EQ(
        texts("detailsLine"),
        QStringList({"Run time: 31.2 s", "Edge min RTT (download): 9.8 ms",
                     "Edge min RTT (upload): 10 ms", "Edge-reported lost packets (download): 3",
                     "Edge-reported retransmits (upload): 7",
                     QStringLiteral("Upload accounting (ours \u00F7 Cloudflare's): 0.997"),
                     "Network match key: 192.168.1.0/24", "Connection type: ethernet"}));
    EXPECT_EQ(text("detailsNote"),
              "Edge figures are Cloudflare's own view of the connection, not our measurement. The "
              "accounting ratio compares the bytes we counted against the bytes Cloudflare says it "
              "received.");
    click("detailsToggle");
    EXPECT_FALSE(shown("detailsContent"));
}

TEST(InternetDetailsLines, OnlyWhatWasMeasured) {
    InternetTestResult bare;
    bare.elapsed = 999us;
    EXPECT_EQ(DetailsCard::lines(bare, std::nullopt, QStringLiteral("unknown")),
              QStringList({"Run time: 0.0 s", "Connection type: unknown"}));
    InternetTestResult edgeOnly;
    edgeOnly.elapsed = 12049999us;  // 12,049 whole milliseconds
    edgeOnly.edgeDownload = CfL4Info{.rtt = 11};
    edgeOnly.edgeUpload = CfL4Info{.lost = 2, .retrans = 0};
    EXPECT_EQ(DetailsCard::lines(edgeOnly, QStringLiteral("10.0.0.0/24"), QStringLiteral("wifi")),
              QStringList({"Run time: 12.0 s", "Edge-reported retransmits (upload): 0",
                           "Network match key: 10.0.0.0/24", "Connection type: wifi"}));
}

TEST_F(InternetScreensTest, RunALanTestOpensDiscoveryOverTheResult) {
    resultScreenFor(fullResult());
    click("bottleneckRunLan");
    EXPECT_EQ(topName(), "discoveryScreen");
    EXPECT_EQ(nav().depth(), 3);
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topName(), "internetResultScreen");
    EXPECT_TRUE(phaseIs(InternetUiPhase::result));
    EXPECT_TRUE(shown("bottleneckSentence"));
}

TEST_F(InternetScreensTest, BackArrowKeepsTheResultAndTheHomeLineStaysAboutTheLan) {
    h.history().insert(lanResult(412.5, QStringLiteral("wifi"), QStringLiteral("10.9.9.0/24")));
    resultScreenFor(fullResult(95));
    click("backButton");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(phaseIs(InternetUiPhase::result));
    EXPECT_EQ(text("homeHistoryPreview"),
              QStringLiteral("Last test: 413/413 Mbps with Desk \u2022 just now"));
    openInternet();
    settle();
    EXPECT_EQ(topName(), "internetResultScreen");
    EXPECT_EQ(text("statValue", need("statDownload")), "95.0 Mbps");
    EXPECT_EQ(h.internetRuns, 1);
}

TEST_F(InternetScreensTest, TestAgainReplacesTheResultWithARunningTest) {
    resultScreenFor(fullResult());
    h.internetScript = heldAtPing();
    click("internetTestAgain");
    EXPECT_EQ(topName(), "internetTestScreen");
    EXPECT_EQ(nav().depth(), 2);
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::running); }));
    settle();
    EXPECT_EQ(h.internetRuns, 2);
    EXPECT_TRUE(shown("internetRunningView"));
    click("backButton");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(phaseIs(InternetUiPhase::idle));
}

TEST_F(InternetScreensTest, TabGoesThroughTheControlsInReadingOrder) {
    openInternet();
    EXPECT_EQ(tabOrder(4),
              QStringList({"backButton", "internetAbout", "internetAgree", "internetDecline"}));
    click("internetDecline");
    resultScreenFor(fullResult());
    EXPECT_EQ(tabOrder(6), QStringList({"backButton", "internetAbout", "bottleneckRunLan",
                                        "detailsToggle", "internetTestAgain", "internetDone"}));
}

TEST_F(InternetScreensTest, AboutThisTestShowsTheNoticeFromBothScreens) {
    const auto notice = [&] {
        return shell->findChild<QDialog*>(QStringLiteral("internetDisclosureInfo"));
    };
    openInternet();
    EXPECT_EQ(need<QToolButton>("internetAbout")->toolTip(), "About this test");
    click("internetAbout");
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(text("disclosureTitle", notice()), "This test leaves your network");
    click("disclosureClose", notice());
    EXPECT_TRUE(waitUntil([&] { return notice() == nullptr; }));
    click("internetDecline");

    resultScreenFor(fullResult());
    EXPECT_EQ(need<QToolButton>("internetAbout")->toolTip(), "About this test");
    click("internetAbout");
    ASSERT_NE(notice(), nullptr);
    click("disclosureClose", notice());
    EXPECT_TRUE(waitUntil([&] { return notice() == nullptr; }));
}

// The real runner against the local stand-in of the speed-test service.
class InternetRealRunTest : public InternetScreensTest {
protected:
    static void SetUpTestSuite() {
        _certDir = std::make_unique<QTemporaryDir>();
        _cert = TestCertificate::make(_certDir->path());
    }
    static void TearDownTestSuite() { _certDir.reset(); }

    void SetUp() override {
        InternetScreensTest::SetUp();
        _service = std::make_unique<SpeedServiceStandIn>(
            SpeedServiceStandIn::Options{.certFile = _cert.certFile, .keyFile = _cert.keyFile});
        _service->start();
        InternetSpeedTestRunner::Settings& s = h.internetRunner;
        s.baseUrl = _service->origin();
        s.http.caFile = _cert.certFile;
        s.downloadWindow = 500ms;
        s.uploadWindow = 500ms;
        s.grace = 100ms;
        s.idleSamples = 3;
        s.sampleInterval = 30ms;
    }
    void TearDown() override {
        InternetScreensTest::TearDown();
        _service.reset();
    }

    std::unique_ptr<SpeedServiceStandIn> _service;

private:
    static inline std::unique_ptr<QTemporaryDir> _certDir;
    static inline TestCertificate _cert;
};

TEST_F(InternetRealRunTest, NoticeAgreeAndTheRunEndsOnTheResultScreen) {
    openInternet();
    EXPECT_TRUE(shown("internetDisclosureView"));
    EXPECT_EQ(_service->probeRequests(), 0);
    click("internetAgree");
    ASSERT_TRUE(waitUntil([&] { return phaseIs(InternetUiPhase::running); }));
    ASSERT_TRUE(waitUntil(
        [&] {
            return topName() == "internetResultScreen" && phaseIs(InternetUiPhase::result) &&
                   !internet().comparing();
        },
        30s))
        << internet().error().value_or(QString()).toStdString();
    settle();
    EXPECT_GT(_service->downloadRequests(), 0);
    EXPECT_GT(_service->uploadRequests(), 0);
    EXPECT_TRUE(text("statValue", need("statDownload")).endsWith(" Mbps"));
    EXPECT_NE(text("statValue", need("statDownload")), QStringLiteral("\u2014"));
    EXPECT_TRUE(shown("bottleneckSentence"));
    EXPECT_EQ(h.history().internetEntries().size(), 1);
    click("internetDone");
    EXPECT_EQ(topName(), "homeScreen");
}

// Answers the consent request once the user has decided.
struct ConsentAnswer {
    bool answered = false;
    std::optional<InternetTestConsent> consent;
};

QCoro::Task<> askForConsent(QWidget* context, SettingsService& settings,
                            std::shared_ptr<ConsentAnswer> answer) {
    answer->consent = co_await requestInternetTestConsent(context, settings);
    answer->answered = true;
}

class InternetConsentDialogTest : public ScreenTest {
protected:
    std::shared_ptr<ConsentAnswer> ask() {
        auto answer = std::make_shared<ConsentAnswer>();
        askForConsent(shell.get(), h.settings(), answer);
        settle();
        return answer;
    }
    QDialog* dialog() {
        return shell->findChild<QDialog*>(QStringLiteral("internetConsentDialog"));
    }
};

TEST_F(InternetConsentDialogTest, AnAgreementOnRecordAnswersWithoutAsking) {
    h.settings().acceptInternetTestDisclosure();
    const auto answer = ask();
    EXPECT_TRUE(answer->answered);
    EXPECT_TRUE(answer->consent.has_value());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(InternetConsentDialogTest, DecliningOrClosingStoresNothingAndAClickBesideItIsNoAnswer) {
    const struct {
        const char* how;
        std::function<void(QDialog*)> close;
    } cases[] = {
        {"Not now",
         [](QDialog* d) {
             QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("consentDecline")),
                               Qt::LeftButton);
         }},
        {"Esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const auto answer = ask();
        QDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isModal());
        QTest::mouseClick(need("titleBar"), Qt::LeftButton);
        settle();
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(answer->answered);
        c.close(d);
        ASSERT_TRUE(waitUntil([&] { return answer->answered; }));
        EXPECT_FALSE(answer->consent.has_value());
        EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());
        EXPECT_FALSE(h.preferences().values.contains("internet_test_disclosure_ack"));
        settle();
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(InternetConsentDialogTest, AnAgreementThatCannotBeStoredIsNoConsent) {
    h.preferences().failWrites = true;
    const auto answer = ask();
    ASSERT_NE(dialog(), nullptr);
    click("consentAgree", dialog());
    ASSERT_TRUE(waitUntil([&] { return answer->answered; }));
    EXPECT_FALSE(answer->consent.has_value());
    EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());
}

TEST_F(InternetConsentDialogTest, AgreeingIsRecordedAndTheSettingsScreenFollows) {
    click("toolSettings");
    EXPECT_TRUE(text("settingsConsentStatus").startsWith("You have not agreed"));
    const auto answer = ask();
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text("disclosureTitle", d), internetDisclosure().title);
    EXPECT_NE(find("disclosureGlobe", d), nullptr);
    EXPECT_EQ(d->findChildren<QLabel*>(QStringLiteral("disclosureParagraph")).size(), 3);
    EXPECT_EQ(need<QAbstractButton>("consentDecline", d)->text(), "Not now");
    EXPECT_EQ(need<QAbstractButton>("consentAgree", d)->text(),
              QStringLiteral("I understand \u2014 run the test"));
    click("consentAgree", d);
    ASSERT_TRUE(waitUntil([&] { return answer->answered; }));
    EXPECT_TRUE(answer->consent.has_value());
    EXPECT_TRUE(h.settings().internetTestDisclosureAccepted());
    settle();
    EXPECT_TRUE(text("settingsConsentStatus").startsWith("You have agreed"));
    EXPECT_NE(find("settingsWithdraw"), nullptr);
}

}  // namespace
}  // namespace tarvik::testing
