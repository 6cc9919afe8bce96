#include "core/settings_service.h"

#include "platform/linux/qsettings_preferences.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

const QString kDefault = QStringLiteral("Tarvik on linux");

// A settings service over a real INI file in a temporary directory; reload() starts afresh on
// the same file, as the next launch of the program would.
class SettingsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        reload();
    }

    void reload() {
        _service.reset();
        _store = std::make_unique<QSettingsPreferences>(path());
        _service = std::make_unique<SettingsService>(*_store, kDefault);
        _service->load();
    }

    QString path() const { return _dir.filePath(QStringLiteral("settings.conf")); }
    SettingsService& service() { return *_service; }

private:
    QTemporaryDir _dir;
    std::unique_ptr<QSettingsPreferences> _store;
    std::unique_ptr<SettingsService> _service;
};

TEST_F(SettingsServiceTest, DefaultsOnAFreshStoreAndLoadDoesNotNotify) {
    QSignalSpy spy(&service(), &SettingsService::changed);
    service().load();
    EXPECT_EQ(service().deviceName(), kDefault);
    EXPECT_FALSE(service().internetTestDisclosureAccepted());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(SettingsService::defaultDeviceName(), kDefault);
}

TEST_F(SettingsServiceTest, DeviceNameIsTrimmedStoredAndReloaded) {
    QSignalSpy spy(&service(), &SettingsService::changed);
    EXPECT_TRUE(service().setDeviceName(QStringLiteral("  Living room NAS \t")));
    EXPECT_EQ(service().deviceName(), QStringLiteral("Living room NAS"));
    EXPECT_EQ(spy.count(), 1);
    reload();
    EXPECT_EQ(service().deviceName(), QStringLiteral("Living room NAS"));
}

TEST_F(SettingsServiceTest, LengthCountsUtf16CodeUnitsAfterTrimming) {
    const QString emoji = QStringLiteral("\U0001F4E1");  // two UTF-16 code units
    ASSERT_EQ(emoji.size(), 2);
    const struct {
        QString name;
        bool accepted;
    } cases[] = {
        {QString(64, u'a'), true},
        {QString(65, u'a'), false},
        {QStringLiteral("   ") + QString(64, u'b') + QStringLiteral("   "), true},
        {QString(62, u'c') + emoji, true},
        {QString(63, u'd') + emoji, false},
        {QStringLiteral("    "), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        const QString before = service().deviceName();
        QSignalSpy spy(&service(), &SettingsService::changed);
        EXPECT_EQ(service().setDeviceName(c.name), c.accepted) << c.name.toStdString();
        EXPECT_EQ(spy.count(), c.accepted ? 1 : 0);
        EXPECT_EQ(service().deviceName(), c.accepted ? c.name.trimmed() : before);
    }
    reload();
    EXPECT_EQ(service().deviceName(), QString(62, u'c') + emoji);
}

TEST_F(SettingsServiceTest, DisclosureAcceptNotifiesOnceAndRevokeRemovesTheKey) {
    QSignalSpy spy(&service(), &SettingsService::changed);
    service().revokeInternetTestDisclosure();
    EXPECT_EQ(spy.count(), 0);

    service().acceptInternetTestDisclosure();
    service().acceptInternetTestDisclosure();
    EXPECT_EQ(spy.count(), 1);
    reload();
    EXPECT_TRUE(service().internetTestDisclosureAccepted());

    QSignalSpy afterReload(&service(), &SettingsService::changed);
    service().revokeInternetTestDisclosure();
    EXPECT_EQ(afterReload.count(), 1);
    EXPECT_FALSE(service().internetTestDisclosureAccepted());
    reload();
    EXPECT_FALSE(service().internetTestDisclosureAccepted());
    const QSettings file(path(), QSettings::IniFormat);
    EXPECT_FALSE(file.contains(QStringLiteral("internet_test_disclosure_ack")));
    EXPECT_TRUE(file.allKeys().isEmpty());
}

TEST(QSettingsPreferencesTest, UnwritableFileIsReportedNotIgnored) {
    const QString path = QStringLiteral("/proc/tarvik-cannot-write-here/settings.conf");
    QSettingsPreferences store(path);
    try {
        store.setString(QStringLiteral("device_name"), QStringLiteral("x"));
        FAIL() << "the write was not reported";
    } catch (const std::runtime_error& error) {
        // Which file, and why.
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("could not save the settings to %1: the file or its folder "
                                 "cannot be written")
                      .arg(path));
    }
}

// Only the value the program writes for "agreed" is an agreement; any other word a hand or a
// tool put there is not.
TEST_F(SettingsServiceTest, OnlyTheExactStoredAgreementCounts) {
    const struct {
        const char* stored;
        bool agreed;
    } cases[] = {{"true", true}, {"false", false}, {"no", false},   {"off", false},  {"yes", false},
                 {"1", false},   {"", false},      {"TRUE", false}, {"truer", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[General]\ninternet_test_disclosure_ack=") + c.stored + "\n");
        }
        reload();
        EXPECT_EQ(service().internetTestDisclosureAccepted(), c.agreed);
    }
    // What the program writes reads back as agreed.
    service().acceptInternetTestDisclosure();
    reload();
    EXPECT_TRUE(service().internetTestDisclosureAccepted());
}

// A stored name longer than a peer accepts is cut to the limit where it is loaded, so results
// are still posted and /api/info still answers; an empty one leaves the default.
TEST_F(SettingsServiceTest, AStoredNameIsClampedToWhatPeersAccept) {
    const QString emoji = QStringLiteral("\U0001F600");  // two UTF-16 code units
    const struct {
        QString stored;
        QString loaded;
    } cases[] = {
        {QString(100, u'n'), QString(64, u'n')},
        {QString(100 * 1024, u'x'), QString(64, u'x')},
        {QStringLiteral("  Den  "), QStringLiteral("Den")},
        {QString(63, u'a') + emoji, QString(63, u'a')},  // never half a character
        {QStringLiteral("   "), kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.left(20).toStdString());
        {
            QSettings file(path(), QSettings::IniFormat);
            file.setValue(QStringLiteral("device_name"), c.stored);
        }
        reload();
        EXPECT_EQ(service().deviceName(), c.loaded);
        EXPECT_LE(service().deviceName().size(), SettingsService::kMaxDeviceNameLength);
    }
}

}  // namespace
}  // namespace tarvik
