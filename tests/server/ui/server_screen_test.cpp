#include "support/screen_fixture.h"
#include "widgets/choice_chip.h"
#include "widgets/qr_code.h"

#include <QSignalSpy>
#include <QTcpServer>

namespace tarvik::testing {
namespace {

class ServerScreenTest : public ScreenTest {
protected:
    void openServer() {
        click("homeServerAction");
        ASSERT_EQ(topName(), "serverScreen");
    }
    void startAndWait() {
        click("serverStart");
        ASSERT_TRUE(waitUntil([&] { return h.server().state() == ServerState::running; }));
        settle();
    }
    QString url() { return text("serverUrl"); }
    QString qr() {
        auto* code = find<QrCode>("serverQrCode");
        return code ? code->text() : QString();
    }
    QList<ChoiceChip*> chips() {
        return top()->findChildren<ChoiceChip*>(QStringLiteral("addressChip"));
    }
};

TEST_F(ServerScreenTest, OpensIdleAndStartsOnlyWhenAsked) {
    openServer();
    EXPECT_TRUE(shown("serverIdleCard"));
    EXPECT_EQ(h.server().state(), ServerState::idle);
    EXPECT_FALSE(h.server().port().has_value());
    EXPECT_EQ(h.keepAwake().engaged, 0);

    // Held in its starting state until the announcement goes through.
    SignalFlag registered;
    h.mdns().registrationGate = &registered;
    click("serverStart");
    ASSERT_TRUE(waitUntil([&] { return h.server().port().has_value(); }));
    EXPECT_EQ(text("serverStarting"), QStringLiteral("Starting server\u2026"));
    EXPECT_TRUE(
        top()->findChildren<QAbstractButton*>(QString(), Qt::FindChildrenRecursively).size() ==
        1);  // only the title bar's back arrow
    registered.raise();
    ASSERT_TRUE(waitUntil([&] { return h.server().state() == ServerState::running; }));
    settle();
    const QString expected = QStringLiteral("http://192.168.1.20:%1").arg(*h.server().port());
    EXPECT_EQ(url(), expected);
    EXPECT_EQ(qr(), expected);
    EXPECT_EQ(find("serverAddressPicker"), nullptr);  // one candidate: no picker
    EXPECT_EQ(h.keepAwake().engaged, 1);
}

TEST_F(ServerScreenTest, PickingAnotherAddressChangesUrlAndCodeWithoutRestart) {
    h.lanCandidates = {QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5")};
    openServer();
    startAndWait();
    const quint16 port = *h.server().port();
    ASSERT_EQ(chips().size(), 2);
    EXPECT_TRUE(chips()[0]->selected());
    EXPECT_FALSE(chips()[0]->icon().isNull());  // the check mark
    EXPECT_FALSE(chips()[1]->selected());
    EXPECT_EQ(chips()[1]->text(), "10.0.0.5");

    QSignalSpy changes(&h.server(), &ServerController::changed);
    QTest::mouseClick(chips()[0], Qt::LeftButton);  // the selected chip does nothing
    settle();
    EXPECT_EQ(changes.count(), 0);
    QTest::mouseClick(chips()[1], Qt::LeftButton);
    settle();
    const QString expected = QStringLiteral("http://10.0.0.5:%1").arg(port);
    EXPECT_EQ(url(), expected);
    EXPECT_EQ(qr(), expected);
    EXPECT_EQ(*h.server().port(), port);
    EXPECT_TRUE(chips()[1]->selected());
}

TEST_F(ServerScreenTest, NoNetworkAddressShowsThePortAndNoCode) {
    h.lanCandidates = {};
    openServer();
    startAndWait();
    EXPECT_EQ(find("serverQrCode"), nullptr);
    EXPECT_EQ(text("serverNoNetwork"),
              QStringLiteral("Server is running on port %1, but no network address was found. "
                             "Connect this device to Wi-Fi, then stop and start the server again.")
                  .arg(*h.server().port()));
}

TEST_F(ServerScreenTest, StopReturnsToIdleAndLeavingStopsTheServer) {
    openServer();
    startAndWait();
    click("serverStop");
    ASSERT_TRUE(waitUntil([&] { return shown("serverIdleCard"); }));
    EXPECT_EQ(h.server().state(), ServerState::idle);
    EXPECT_EQ(h.keepAwake().disengaged, 1);

    startAndWait();
    click("backButton");
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(waitUntil([&] { return h.server().state() == ServerState::idle; }));
    EXPECT_EQ(h.keepAwake().disengaged, 2);
}

TEST_F(ServerScreenTest, FailedStartShowsTheErrorAndRetryStartsAgain) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    h.serverPort = taken.serverPort();
    openServer();
    click("serverStart");
    ASSERT_TRUE(waitUntil([&] { return shown("serverError"); }));
    EXPECT_EQ(h.server().state(), ServerState::error);
    EXPECT_EQ(text("serverError"), *h.server().errorMessage());
    EXPECT_FALSE(text("serverError").isEmpty());
    EXPECT_EQ(h.keepAwake().engaged, 0);
    h.serverPort = 0;
    click("serverRetry");
    EXPECT_TRUE(waitUntil([&] { return h.server().state() == ServerState::running; }));
    settle();
    EXPECT_TRUE(shown("serverUrl"));
}

TEST_F(ServerScreenTest, ATestingClientAndItsSameDeviceResultAreShown) {
    openServer();
    startAndWait();
    // A browser on this same machine holds a download and then posts its result.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(*h.server().port());
    const auto download = offThread([&] {
        return httpRequest((base + "/api/garbage?ckSize=1").toStdString(), {.keepBody = false});
    });
    ASSERT_GT(download.bodyBytes, 0);
    EXPECT_TRUE(
        waitUntil([&] { return shown("serverTestingNow"); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(need<QAbstractButton>("serverTestingNow")->text(), "Testing now: 127.0.0.1");

    const auto posted = offThread([&] {
        return httpRequest(
            (base + "/api/result").toStdString(),
            {.method = "POST",
             .body = R"({"device_name":"Browser on Linux","dl_mbps":412.5,"ul_mbps":87.4,)"
                     R"("ping_ms":3.5,"jitter_ms":1,"client_kind":"browser"})"});
    });
    ASSERT_EQ(posted.status, 200);
    ASSERT_TRUE(waitUntil([&] { return shown("serverResult"); }));
    auto* entry = need("serverResult");
    EXPECT_EQ(text("tileTitle", entry), "Browser on Linux");
    EXPECT_EQ(text("tileSubtitle", entry),
              "ping 4 ms\nBoth ends of this test were this device. This measured the software "
              "path inside this device, not your network. Run Tarvik on a second device and test "
              "against that for a real LAN figure.");
    EXPECT_EQ(text("tileTrailing", entry), "413 / 87 Mbps");

    // The server's side keeps it too: back home, the "Last test" line shows it.
    click("backButton");
    ASSERT_EQ(topName(), "homeScreen");
    EXPECT_EQ(text("homeHistoryPreview"),
              QStringLiteral("Last test: 413/87 Mbps with Browser on Linux \u2022 just now"));
}

}  // namespace
}  // namespace tarvik::testing
