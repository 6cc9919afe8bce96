#include "core/settings_service.h"

#include "platform/linux/host_name.h"
#include "platform/linux/qsettings_preferences.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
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

// A name is limited to what an mDNS instance name holds: 63 bytes of UTF-8 after trimming.
TEST_F(SettingsServiceTest, LengthCountsUtf8BytesAfterTrimming) {
    const QString emoji = QStringLiteral("\U0001F4E1");  // four bytes of UTF-8
    const QString cjk = QStringLiteral("\u6771");        // three bytes of UTF-8
    const struct {
        QString name;
        bool accepted;
    } cases[] = {
        {QString(63, u'a'), true},
        {QString(64, u'a'), false},
        {QStringLiteral("   ") + QString(63, u'b') + QStringLiteral("   "), true},
        {QString(59, u'c') + emoji, true},
        {QString(60, u'd') + emoji, false},
        {cjk.repeated(21), true},
        {cjk.repeated(22), false},  // 22 UTF-16 units, 66 bytes: could not be announced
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
    EXPECT_EQ(service().deviceName(), cjk.repeated(21));
    EXPECT_EQ(SettingsService::deviceNameProblem(QStringLiteral(" ")), DeviceNameProblem::empty);
    EXPECT_EQ(SettingsService::deviceNameProblem(QString(64, u'x')), DeviceNameProblem::tooLong);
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
    EXPECT_EQ(file.allKeys(), QStringList{QStringLiteral("device_id")});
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

// A stored name longer than can be announced is cut to the limit at a character boundary where
// it is loaded, so the server stays visible and results are still posted; an empty one leaves the
// default.
TEST_F(SettingsServiceTest, AStoredNameIsClampedToWhatCanBeAnnounced) {
    const QString emoji = QStringLiteral("\U0001F600");  // four bytes of UTF-8
    const QString cjk = QStringLiteral("\u6771");
    const struct {
        QString stored;
        QString loaded;
    } cases[] = {
        {QString(100, u'n'), QString(63, u'n')},
        {QString(100 * 1024, u'x'), QString(63, u'x')},
        {QStringLiteral("  Den  "), QStringLiteral("Den")},
        {QString(60, u'a') + emoji, QString(60, u'a')},  // never half a character
        {cjk.repeated(30), cjk.repeated(21)},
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
        EXPECT_LE(service().deviceName().toUtf8().size(), SettingsService::kMaxDeviceNameBytes);
    }
}

// The default name says which machine: "Tarvik on " and the host's name, cut to what can be
// announced; with no host name, the system's identifier.
TEST(SettingsServiceDefaultNameTest, NamesTheHost) {
    EXPECT_EQ(SettingsService::defaultDeviceName(QStringLiteral("den-pc")),
              QStringLiteral("Tarvik on den-pc"));
    EXPECT_EQ(SettingsService::defaultDeviceName(QStringLiteral("  Anna's Laptop ")),
              QStringLiteral("Tarvik on Anna's Laptop"));
    EXPECT_EQ(SettingsService::defaultDeviceName(), kDefault);
    const QString longHost(80, u'h');
    EXPECT_EQ(SettingsService::defaultDeviceName(longHost),
              QStringLiteral("Tarvik on ") + QString(53, u'h'));
}

// The host's name for the default device name: its pretty name as hostnamectl keeps it, else
// its host name.
TEST(LinuxHostNameTest, PrettyNameFirstElseTheHostName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("machine-info"));
    const struct {
        const char* content;
        QString name;
    } cases[] = {
        {"PRETTY_HOSTNAME=\"Anna's Laptop\"\nCHASSIS=laptop\n", QStringLiteral("Anna's Laptop")},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Den \\\"PC\\\"'\n", QStringLiteral("Den \"PC\"")},
        {"PRETTY_HOSTNAME=Plain\n", QStringLiteral("Plain")},
        {"PRETTY_HOSTNAME=\n", QSysInfo::machineHostName()},
        {"CHASSIS=vm\n", QSysInfo::machineHostName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(linuxHostName(path), c.name);
    }
    EXPECT_EQ(linuxHostName(dir.filePath(QStringLiteral("none"))), QSysInfo::machineHostName());
}

// Each installation has a random id, made once and kept; an unreadable one is made anew; one
// that cannot be stored is still used for the run; a new one can be asked for.
TEST_F(SettingsServiceTest, DeviceIdIsMadeOnceKeptAndRenewable) {
    const QString first = service().deviceId();
    EXPECT_TRUE(SettingsService::isDeviceId(first)) << first.toStdString();
    EXPECT_FALSE(service().deviceIdSaveFailure());
    reload();
    EXPECT_EQ(service().deviceId(), first);

    for (const char* stored : {"", "not-an-id", "123", "{}"}) {
        SCOPED_TRACE(stored);
        {
            QSettings file(path(), QSettings::IniFormat);
            file.setValue(QStringLiteral("device_id"), QString::fromLatin1(stored));
        }
        reload();
        EXPECT_TRUE(SettingsService::isDeviceId(service().deviceId()));
        const QSettings file(path(), QSettings::IniFormat);
        EXPECT_EQ(file.value(QStringLiteral("device_id")).toString(), service().deviceId());
    }

    const QString before = service().deviceId();
    QSignalSpy spy(&service(), &SettingsService::changed);
    service().renewDeviceId();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_NE(service().deviceId(), before);
    const QString renewed = service().deviceId();
    reload();
    EXPECT_EQ(service().deviceId(), renewed);

    // Two installations never share one.
    EXPECT_NE(SettingsService::newDeviceId(), SettingsService::newDeviceId());
}

TEST(SettingsServiceDeviceIdTest, AnIdThatCannotBeStoredIsUsedForThisRun) {
    QSettingsPreferences store(QStringLiteral("/proc/tarvik-cannot-write-here/settings.conf"));
    SettingsService service(store, kDefault);
    service.load();  // does not throw
    EXPECT_TRUE(SettingsService::isDeviceId(service.deviceId()));
    ASSERT_TRUE(service.deviceIdSaveFailure());
    EXPECT_TRUE(service.deviceIdSaveFailure()->contains(QStringLiteral("could not save")));
    EXPECT_THROW(service.renewDeviceId(), std::runtime_error);
    EXPECT_THROW(service.acceptInternetTestDisclosure(), std::runtime_error);
    EXPECT_FALSE(service.internetTestDisclosureAccepted());
}

}  // namespace
}  // namespace tarvik
