#include "history/history_store.h"
#include "shell/licenses_screen.h"
#include "support/screen_fixture.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>

namespace tarvik::testing {
namespace {

NewLanResult lanResult(const QString& peer, double dl, double ul) {
    return {.direction = QStringLiteral("sent"),
            .myRole = QStringLiteral("client"),
            .peerName = peer,
            .peerKind = QStringLiteral("app"),
            .dlMbps = dl,
            .ulMbps = ul,
            .pingMs = 1,
            .jitterMs = 0.2,
            .networkType = QStringLiteral("wifi")};
}

using HomeScreenTest = ScreenTest;

TEST_F(HomeScreenTest, EmptyHistoryLeavesNoLineAndTheToolsInOrder) {
    EXPECT_EQ(topName(), "homeScreen");
    EXPECT_FALSE(shown("homeHistoryPreview"));
    QStringList titles;
    for (const char* key : {"toolInternet", "toolDevices", "toolPingMonitor", "toolMonitoring",
                            "toolHistory", "toolSettings"}) {
        QWidget* tile = need(key);
        ASSERT_NE(tile, nullptr);
        titles << tile->findChild<QLabel*>(QStringLiteral("tileTitle"))->text();
    }
    EXPECT_EQ(titles, QStringList({"Internet Speed", "Devices", "Ping Monitor", "Monitoring",
                                   "History", "Settings"}));
    // The tile grid leaves no gap where the preview would be: the section label follows the
    // server card directly.
    EXPECT_TRUE(need("homeHistoryPreview")->isHidden());
}

TEST_F(HomeScreenTest, LastTestLineRefreshesOnlyWhenTheHomeScreenIsUncovered) {
    h.history().insert(lanResult(QStringLiteral("Lab Mac"), 412.5, 387.6));
    // Written while the home screen is visible: nothing changes yet.
    settle();
    EXPECT_FALSE(shown("homeHistoryPreview"));
    click("toolSettings");
    ASSERT_EQ(topName(), "settingsScreen");
    QTest::keyClick(top(), Qt::Key_Escape);
    settle();
    ASSERT_EQ(topName(), "homeScreen");
    EXPECT_TRUE(shown("homeHistoryPreview"));
    EXPECT_EQ(text("homeHistoryPreview"),
              QStringLiteral("Last test: 413/388 Mbps with Lab Mac \u2022 just now"));
}

TEST_F(HomeScreenTest, UnreadableHistoryLeavesTheLineOutAndTheRestWorks) {
    QFile file(h.historyPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    nav().push(new QWidget);
    nav().pop();
    settle();
    EXPECT_FALSE(shown("homeHistoryPreview"));
    click("homeStartTest");
    EXPECT_EQ(topName(), "discoveryScreen");
    QTest::keyClick(top(), Qt::Key_Left, Qt::AltModifier);
    settle();
    click("homeServerAction");
    EXPECT_EQ(topName(), "serverScreen");
}

using SettingsScreenTest = ScreenTest;

TEST_F(SettingsScreenTest, SavingTrimsKeepsTheFieldAndShowsSavedEachTime) {
    click("toolSettings");
    auto* field = need<QLineEdit>("settingsNameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Tarvik on linux");
    field->setText(QStringLiteral("  Den PC  "));
    click("settingsSave");
    EXPECT_EQ(h.settings().deviceName(), "Den PC");
    EXPECT_EQ(field->text(), "  Den PC  ");
    EXPECT_TRUE(shown("settingsSaved"));
    click("settingsSave");
    EXPECT_TRUE(shown("settingsSaved"));
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_FALSE(shown("settingsSaved"));
}

TEST_F(SettingsScreenTest, RefusedNamesShowTheErrorUntilTheNextEdit) {
    click("toolSettings");
    auto* field = need<QLineEdit>("settingsNameField");
    ASSERT_NE(field, nullptr);
    const struct {
        QString name;
        QString error;
    } refused[] = {
        {QString(), "Name must not be empty."},
        {QStringLiteral("   "), "Name must not be empty."},
        {QString(64, QLatin1Char('n')),
         "Name is too long to announce on the network: at most 63 bytes (63 plain letters, fewer "
         "accented or other letters); this one has 64."},
        // 22 characters, but 66 bytes: an mDNS name could not hold it.
        {QStringLiteral("\u6771").repeated(22),
         "Name is too long to announce on the network: at most 63 bytes (63 plain letters, fewer "
         "accented or other letters); this one has 66."},
    };
    for (const auto& bad : refused) {
        field->setText(bad.name);
        click("settingsSave");
        EXPECT_EQ(text("fieldError"), bad.error) << bad.name.size();
        EXPECT_TRUE(shown("fieldError"));
        EXPECT_FALSE(shown("settingsSaved"));
        EXPECT_EQ(h.settings().deviceName(), "Tarvik on linux");
    }
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_FALSE(shown("fieldError"));
    // A name that is fine but cannot be stored is not blamed on its length.
    h.preferences().failWrites = true;
    field->setText(QStringLiteral("Den"));
    click("settingsSave");
    EXPECT_TRUE(text("fieldError").startsWith("Could not save the name: "));
    EXPECT_FALSE(shown("settingsSaved"));
}

TEST_F(SettingsScreenTest, TabMovesThroughTheControlsInReadingOrder) {
    h.settings().acceptInternetTestDisclosure();
    click("toolSettings");
    top()->setFocus();
    QStringList order;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order,
              QStringList({"backButton", "settingsNameField", "settingsSave", "settingsRenewId",
                           "settingsReadNotice", "settingsWithdraw", "settingsLicenses"}));
}

// Settings that cannot be written are said on the screen, never thrown through the window.
TEST_F(SettingsScreenTest, WritesThatFailAreSaidAndChangeNothing) {
    h.settings().acceptInternetTestDisclosure();
    click("toolSettings");
    const QString id = h.settings().deviceId();
    EXPECT_TRUE(text("settingsDeviceId").contains(id));
    h.preferences().failWrites = true;
    click("settingsWithdraw");
    EXPECT_TRUE(h.settings().internetTestDisclosureAccepted());
    EXPECT_TRUE(text("settingsConsentError").startsWith("Could not withdraw the agreement: "));
    EXPECT_NE(find("settingsWithdraw"), nullptr);
    click("settingsRenewId");
    EXPECT_EQ(h.settings().deviceId(), id);
    EXPECT_TRUE(text("settingsDeviceIdError").startsWith("Could not save a new id: "));

    h.preferences().failWrites = false;
    click("settingsRenewId");
    EXPECT_NE(h.settings().deviceId(), id);
    EXPECT_EQ(h.preferences().values.value("device_id").toString(), h.settings().deviceId());
    EXPECT_TRUE(text("settingsDeviceId").contains(h.settings().deviceId()));
    EXPECT_FALSE(shown("settingsDeviceIdError"));
    click("settingsWithdraw");
    EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());
    EXPECT_EQ(find("settingsConsentError"), nullptr);
}

TEST_F(SettingsScreenTest, WithdrawingTheAgreementAndAcceptingAgainElsewhere) {
    h.settings().acceptInternetTestDisclosure();
    click("toolSettings");
    EXPECT_TRUE(text("settingsConsentStatus").startsWith("You have agreed"));
    click("settingsWithdraw");
    EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());
    EXPECT_FALSE(h.preferences().values.contains("internet_test_disclosure_ack"));
    EXPECT_EQ(text("settingsConsentStatus"),
              "You have not agreed to this, so the internet speed test will not run and nothing "
              "is sent to Cloudflare. Every other Tarvik tool works without it. To agree, read "
              "the notice.");
    EXPECT_EQ(find("settingsWithdraw"), nullptr);
    EXPECT_EQ(text("settingsWithdrawn"),
              "Withdrawn. The internet speed test will ask again before it runs.");
    h.settings().acceptInternetTestDisclosure();
    settle();
    EXPECT_EQ(find("settingsWithdrawn"), nullptr);
    EXPECT_NE(find("settingsWithdraw"), nullptr);
}

// Without an agreement the notice comes with a way to agree; with one, it is there to read.
TEST_F(SettingsScreenTest, ThePersonCanAgreeFromTheNotice) {
    click("toolSettings");
    EXPECT_TRUE(text("settingsConsentStatus").startsWith("You have not agreed"));
    const auto dialog = [&] {
        return shell->findChild<QDialog*>(QStringLiteral("internetConsentDialog"));
    };
    click("settingsReadNotice");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(need<QPushButton>("consentAgree", dialog())->text(), "I agree");
    click("consentDecline", dialog());
    EXPECT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());

    // A store that refuses the write: still not agreed, and the section says why.
    h.preferences().failWrites = true;
    click("settingsReadNotice");
    ASSERT_NE(dialog(), nullptr);
    click("consentAgree", dialog());
    EXPECT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_FALSE(h.settings().internetTestDisclosureAccepted());
    EXPECT_TRUE(text("settingsConsentError").startsWith("Could not record the agreement: "));

    h.preferences().failWrites = false;
    click("settingsReadNotice");
    ASSERT_NE(dialog(), nullptr);
    click("consentAgree", dialog());
    EXPECT_TRUE(waitUntil([&] { return h.settings().internetTestDisclosureAccepted(); }));
    settle();
    EXPECT_TRUE(h.preferences().values.contains("internet_test_disclosure_ack"));
    EXPECT_TRUE(text("settingsConsentStatus").startsWith("You have agreed"));
    EXPECT_EQ(find("settingsConsentError"), nullptr);
    EXPECT_NE(find("settingsWithdraw"), nullptr);
    click("settingsReadNotice");
    EXPECT_NE(shell->findChild<QDialog*>(QStringLiteral("internetDisclosureInfo")), nullptr);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(SettingsScreenTest, AboutShowsTheVersionTheNoticeAndTheLicences) {
    h.settings().acceptInternetTestDisclosure();  // the notice to read, without asking
    click("toolSettings");
    EXPECT_EQ(need("settingsVersion")->findChild<QLabel*>("tileSubtitle")->text(),
              QStringLiteral("Tarvik 1.2.0 \u2022 protocol v1"));
    click("settingsReadNotice");
    auto* notice = shell->findChild<QDialog*>(QStringLiteral("internetDisclosureInfo"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(text("disclosureTitle", notice), "This test leaves your network");
    const auto noticeOpen = [&] {
        return shell->findChild<QDialog*>(QStringLiteral("internetDisclosureInfo")) != nullptr;
    };
    click("disclosureClose", notice);
    EXPECT_TRUE(waitUntil([&] { return !noticeOpen(); }));
    // A click on the window behind dismisses it too.
    click("settingsReadNotice");
    ASSERT_TRUE(noticeOpen());
    QTest::mouseClick(need("settingsVersion"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !noticeOpen(); }));

    click("settingsLicenses");
    ASSERT_EQ(topName(), "licensesScreen");
    QStringList listed;
    for (auto* entry : top()->findChildren<QWidget*>(QStringLiteral("licenseEntry"))) {
        listed << entry->findChild<QLabel*>(QStringLiteral("tileTitle"))->text();
    }
    for (const char* component :
         {"Qt 6", "QCoro", "libcurl", "http-parser", "nlohmann/json", "SQLite", "SQLiteCpp",
          "libqrencode", "Avahi", "Roboto", "JetBrains Mono", "Material Icons"}) {
        EXPECT_TRUE(listed.contains(QString::fromLatin1(component))) << component;
    }
    // The title bar's back arrow returns to the settings.
    click("backButton");
    EXPECT_EQ(topName(), "settingsScreen");
}

}  // namespace
}  // namespace tarvik::testing
