#include "history/history_export.h"

#include "platform/clipboard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvik {
namespace {

QDateTime utc(const char* iso) {
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime();
}

TEST(HistoryExport, GoldenCsvOfAMixedHistory) {
    HistoryEntry bob{.direction = "sent",
                     .peerName = "Bob, the NAS",
                     .peerKind = "app",
                     .myRole = "client",
                     .dlMbps = 941.234,
                     .ulMbps = 900,
                     .pingMs = 0.456,
                     .jitterMs = 0.1,
                     .networkType = "ethernet",
                     .networkId = QStringLiteral("192.168.1.0/24"),
                     .sameHost = false,
                     .createdAt = utc("2025-03-01T14:05:09.120Z"),
                     .peerId = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"),
                     .peerAddress = QStringLiteral("192.168.1.20"),
                     .latencyIdleMs = 0.456,
                     .latencyDownloadMs = 3.214,
                     .latencyUploadMs = 251.5,
                     .bloatMs = 251.044,
                     .grade = QStringLiteral("F"),
                     .rpm = 412.37};
    HistoryEntry formula{.direction = "received",
                         .peerName = "=SUM(A1)",
                         .peerKind = "browser",
                         .myRole = "server",
                         .dlMbps = 10,
                         .ulMbps = 5,
                         .pingMs = 2,
                         .jitterMs = 0.5,
                         .networkType = "wifi",
                         .networkId = std::nullopt,
                         .sameHost = true,
                         .createdAt = utc("2025-03-01T14:05:09.120Z"),
                         .peerAddress = QStringLiteral("fe80::1")};
    HistoryEntry older{.direction = "sent",
                       .peerName = "  -x",
                       .peerKind = "app",
                       .myRole = "client",
                       .dlMbps = 1,
                       .ulMbps = 1,
                       .pingMs = 1,
                       .jitterMs = 1,
                       .networkType = "wifi",
                       .networkId = std::nullopt,
                       .sameHost = false,
                       .createdAt = utc("2024-12-31T23:59:59.000Z")};
    InternetHistoryEntry sameMs{.dlMbps = 300.005,
                                .ulMbps = 20,
                                .pingMs = 12.5,
                                .jitterMs = 1.25,
                                .bloatMs = -3.456,
                                .grade = QStringLiteral("A"),
                                .networkType = "wifi",
                                .networkId = QStringLiteral("10.0.0.0/24"),
                                .createdAt = utc("2025-03-01T14:05:09.120Z")};
    InternetHistoryEntry bare{.dlMbps = 50,
                              .ulMbps = 10,
                              .pingMs = 30,
                              .networkType = "say \"hi\"",
                              .createdAt = utc("2025-01-15T08:00:00.005Z")};

    const QString csv = toCsv({bob, formula, older}, {sameMs, bare});
    const QString expected = QStringLiteral(
        "kind,timestamp_utc,network_type,network_id,peer_name,peer_kind,direction,my_role,"
        "download_mbps,upload_mbps,ping_ms,jitter_ms,bufferbloat_added_ms,bufferbloat_grade,"
        "same_host,peer_id,peer_address,latency_download_ms,latency_upload_ms,rpm\r\n"
        "lan,2025-03-01T14:05:09.120Z,ethernet,192.168.1.0/24,\"Bob, the NAS\",app,sent,client,"
        "941.23,900.00,0.46,0.10,251.04,F,false,7c9e6679-7425-40de-944b-e07fc1f90ae7,"
        "192.168.1.20,3.21,251.50,412.37\r\n"
        "lan,2025-03-01T14:05:09.120Z,wifi,,'=SUM(A1),browser,received,server,10.00,5.00,2.00,"
        "0.50,,,true,,fe80::1,,,\r\n"
        "internet,2025-03-01T14:05:09.120Z,wifi,10.0.0.0/24,,,,,300.00,20.00,12.50,1.25,-3.46,A,"
        ",,,,,\r\n"
        "internet,2025-01-15T08:00:00.005Z,\"say \"\"hi\"\"\",,,,,,50.00,10.00,30.00,,,,,,,,,\r\n"
        "lan,2024-12-31T23:59:59.000Z,wifi,,'  -x,app,sent,client,1.00,1.00,1.00,1.00,,,false,,"
        ",,,\r\n");
    EXPECT_EQ(csv.toStdString(), expected.toStdString());
    EXPECT_EQ(toCsv({}, {}), expected.left(expected.indexOf("\r\n") + 2));
}

TEST(HistoryExport, CellGuards) {
    const struct {
        const char* in;
        const char* safe;
        const char* field;
    } cases[] = {
        {"=SUM(A1)", "'=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1", "'+1"},
        {"@cmd", "'@cmd", "'@cmd"},
        {"  -x", "'  -x", "'  -x"},
        {"\t=1", "'\t=1", "'\t=1"},
        {"a-b", "a-b", "a-b"},
        {"Bob, the NAS", "Bob, the NAS", "\"Bob, the NAS\""},
        {"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"trailing ", "trailing ", "\"trailing \""},
        {" leading", " leading", "\" leading\""},
        {"two\nlines", "two\nlines", "\"two\nlines\""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csvSafeText(c.in), QString::fromUtf8(c.safe)) << c.in;
        EXPECT_EQ(csvField(csvSafeText(c.in)), QString::fromUtf8(c.field)) << c.in;
    }
}

TEST(HistoryExport, FileNameIsTheUtcTime) {
    EXPECT_EQ(csvFileName(utc("2025-03-01T04:05:09.999Z")),
              QStringLiteral("tarvik-history-20250301-040509.csv"));
}

TEST(HistoryExport, ExportDirectoryChoice) {
    const auto existing = [](QStringList dirs) {
        return [dirs](const QString& path) { return dirs.contains(path); };
    };
    EXPECT_EQ(defaultExportDirectory({{"HOME", "/home/u"}}, false,
                                     existing({"/home/u", "/home/u/Downloads"})),
              QStringLiteral("/home/u/Downloads"));
    EXPECT_EQ(defaultExportDirectory({{"HOME", "/home/u"}}, false, existing({"/home/u"})),
              QStringLiteral("/home/u"));
    EXPECT_EQ(defaultExportDirectory({{"HOME", "/home/u"}}, false, existing({})), std::nullopt);
    EXPECT_EQ(defaultExportDirectory({{"HOME", ""}}, false, existing({""})), std::nullopt);
    EXPECT_EQ(defaultExportDirectory({}, false, existing({})), std::nullopt);
    EXPECT_EQ(defaultExportDirectory({{"HOMEPATH", "C:\\U"}}, true, existing({"C:\\U\\Downloads"})),
              QStringLiteral("C:\\U\\Downloads"));
    EXPECT_EQ(defaultExportDirectory({{"USERPROFILE", "C:\\P"}, {"HOMEPATH", "C:\\U"}}, true,
                                     existing({"C:\\P"})),
              QStringLiteral("C:\\P"));
}

class FakeClipboard : public Clipboard {
public:
    void setText(const QString& t) override {
        if (fail) {
            throw std::runtime_error("no clipboard");
        }
        text = t;
    }
    QString text;
    bool fail = false;
};

// Points HOME somewhere for one test and puts it back afterwards.
class HomeDirectory {
public:
    explicit HomeDirectory(const std::optional<QByteArray>& home)
        : _saved(qgetenv("HOME")), _had(qEnvironmentVariableIsSet("HOME")) {
        if (home) {
            qputenv("HOME", *home);
        } else {
            qunsetenv("HOME");
        }
    }
    ~HomeDirectory() {
        if (_had) {
            qputenv("HOME", _saved);
        } else {
            qunsetenv("HOME");
        }
    }

private:
    QByteArray _saved;
    bool _had;
};

QString contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(HistoryExport, DeliveryToDownloadsHomeOrClipboard) {
    QTemporaryDir home;
    const QDateTime now = utc("2025-03-01T14:05:09.000Z");
    const QString name = QStringLiteral("tarvik-history-20250301-140509.csv");
    FakeClipboard clipboard;
    {
        HomeDirectory env(home.path().toUtf8());
        CsvExportResult result = deliverCsv("first", now, clipboard);
        EXPECT_EQ(result.delivery, CsvDelivery::file);
        EXPECT_EQ(result.path, home.path() + "/" + name);
        EXPECT_EQ(contentOf(*result.path), "first");

        ASSERT_TRUE(QDir(home.path()).mkdir("Downloads"));
        result = deliverCsv("second", now, clipboard);
        EXPECT_EQ(result.path, home.path() + "/Downloads/" + name);
        result = deliverCsv("third", now, clipboard);  // same second: replaced
        EXPECT_EQ(contentOf(*result.path), "third");
        EXPECT_EQ(QDir(home.path() + "/Downloads").entryList(QDir::Files), QStringList{name});
        EXPECT_TRUE(clipboard.text.isEmpty());
    }
    {
        HomeDirectory env(std::nullopt);
        const CsvExportResult result = deliverCsv("no home", now, clipboard);
        EXPECT_EQ(result.delivery, CsvDelivery::clipboard);
        EXPECT_EQ(result.path, std::nullopt);
        EXPECT_EQ(clipboard.text, "no home");
    }
    {
        // A folder nobody can create files in, root included.
        HomeDirectory env(QByteArray("/proc/self"));
        const CsvExportResult result = deliverCsv("read-only", now, clipboard);
        EXPECT_EQ(result.delivery, CsvDelivery::clipboard);
        EXPECT_EQ(clipboard.text, "read-only");
        EXPECT_FALSE(QFile::exists("/proc/self/" + name));
    }
    {
        HomeDirectory env(std::nullopt);
        clipboard.fail = true;
        EXPECT_THROW(deliverCsv("lost?", now, clipboard), std::runtime_error);
    }
}

TEST(HistoryExport, AFailedWriteLeavesNoHalfFile) {
    QTemporaryDir dir;
    const QString blocked = dir.filePath("out.csv");
    ASSERT_TRUE(QDir().mkdir(blocked));  // a folder where the file should go
    EXPECT_THROW(writeCsv(dir.path(), "out.csv", "data"), std::runtime_error);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}

}  // namespace
}  // namespace tarvik
