#include "core/failure_wording.h"
#include "history/history_store.h"
#include "internet/internet_failure_wording.h"
#include "support/http_test_client.h"
#include "support/speed_service_standin.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testing::SpeedServiceStandIn;

// tarvik-cli internet against the local stand-in, with settings of its own for each test, so
// that an agreement recorded by one test is not on record in the next.
class CliInternetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _certDir = std::make_unique<QTemporaryDir>();
        _cert = testing::TestCertificate::make(_certDir->path());
    }
    static void TearDownTestSuite() { _certDir.reset(); }

    void SetUp() override {
        _service = std::make_unique<SpeedServiceStandIn>(
            SpeedServiceStandIn::Options{.certFile = _cert.certFile, .keyFile = _cert.keyFile});
        _service->start();
    }

    void start(QProcess& cli, QStringList arguments) {
        arguments.prepend(QStringLiteral("internet"));
        startProgram(cli, QStringLiteral(TARVIK_CLI_PATH), arguments);
    }
    // Any program, with settings and history in this test's own directory.
    void startProgram(QProcess& process, const QString& program, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", _home.filePath("config"));
        environment.insert("XDG_DATA_HOME", _home.filePath("data"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
    }
    QStringList toStandIn() const {
        return {"--service", _service->origin(), "--cacert", _cert.certFile};
    }
    bool ends(QProcess& cli, std::chrono::milliseconds within = 20s) {
        return testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, within);
    }
    QString historyPath() const { return _home.filePath("data/tarvik/tarvik_history.db"); }
    QString configHome() const { return _home.filePath("config"); }
    bool agreementStored() const {
        const QSettings stored(_home.filePath("config/tarvik/settings.conf"), QSettings::IniFormat);
        return stored.value("internet_test_disclosure_ack").toBool();
    }
    SpeedServiceStandIn& service() { return *_service; }

private:
    static inline std::unique_ptr<QTemporaryDir> _certDir;
    static inline testing::TestCertificate _cert;
    QTemporaryDir _home;
    std::unique_ptr<SpeedServiceStandIn> _service;
};

QJsonObject jsonOf(const QByteArray& output) {
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

TEST_F(CliInternetTest, WithoutAgreementOrTerminalNothingIsSent) {
    QProcess cli;
    start(cli, toStandIn() << "--json");
    cli.closeWriteChannel();  // standard input is a pipe, not a terminal
    ASSERT_TRUE(ends(cli));
    EXPECT_EQ(cli.exitCode(), 2);
    const QString error = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_TRUE(error.contains("needs your agreement")) << error.toStdString();
    EXPECT_TRUE(error.contains("--agree"));
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
    EXPECT_EQ(service().probeRequests() + service().downloadRequests(), 0);
    EXPECT_FALSE(agreementStored());
}

// On a terminal (a pseudo-terminal made by script(1)) the notice is shown and the answer asked
// for; "n" sends nothing and stores nothing.
TEST_F(CliInternetTest, OnATerminalTheNoticeIsShownAndNoMeansNothingIsSent) {
    QStringList command = {QStringLiteral(TARVIK_CLI_PATH), "internet"};
    command << toStandIn();
    QProcess terminal;
    startProgram(terminal, QStringLiteral("script"),
                 {"-qec", command.join(QLatin1Char(' ')), "/dev/null"});
    ASSERT_TRUE(terminal.waitForStarted());
    QByteArray seen;
    ASSERT_TRUE(testing::waitUntil([&] {
        seen += terminal.readAllStandardOutput();
        return seen.contains("Run the test? [y/N]");
    }));
    EXPECT_TRUE(seen.contains("This test leaves your network"));
    EXPECT_TRUE(seen.contains("You only need to agree once."));
    terminal.write("n\n");
    ASSERT_TRUE(ends(terminal));
    seen += terminal.readAllStandardOutput();
    EXPECT_EQ(terminal.exitCode(), 1);
    EXPECT_TRUE(seen.contains("No test was run, and no data was sent.")) << seen.toStdString();
    EXPECT_EQ(service().probeRequests() + service().openConnections(), 0);
    EXPECT_FALSE(agreementStored());
}

TEST_F(CliInternetTest, AgreedRunPrintsEveryFigureAsJson) {
    QProcess cli;
    start(cli, toStandIn() << "--json"
                           << "--agree");
    ASSERT_TRUE(ends(cli, 90s));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QJsonObject out = jsonOf(cli.readAllStandardOutput());
    EXPECT_EQ(out["phase"].toString(), "done");
    for (const char* figure : {"ping_ms", "jitter_ms", "dl_mbps", "ul_mbps", "bloat_ms"}) {
        EXPECT_TRUE(out[figure].isDouble()) << figure;
    }
    EXPECT_GT(out["dl_mbps"].toDouble(), 10);
    EXPECT_GT(out["ul_mbps"].toDouble(), 10);
    EXPECT_TRUE(QStringList({"A", "B", "C", "D", "F"}).contains(out["grade"].toString()));
    const QJsonObject latency = out["latency_ms"].toObject();
    for (const char* phase : {"idle", "download", "upload"}) {
        EXPECT_GT(latency[phase].toDouble(), 0) << phase;
    }
    EXPECT_GT(out["rpm"].toDouble(), 0);  // responsiveness from the loaded probes
    EXPECT_NEAR(out["upload_accounting"].toDouble(), 1.0, 1e-6);
    EXPECT_EQ(out["ip"].toString(), "203.0.113.7");
    EXPECT_EQ(out["colo"].toString(), "AMS");
    EXPECT_FALSE(out.contains("error"));
    EXPECT_EQ(service().traceRequests(), 1);
    EXPECT_TRUE(agreementStored());
    // Recorded in the history the window reads, and compared with the LAN history (none here).
    EXPECT_EQ(out["verdict"].toString(), "unknown");
    EXPECT_EQ(out["recorded"].toBool(), true);
    HistoryStore history(historyPath());
    const QList<InternetHistoryEntry> rows = history.internetEntries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].dlMbps, out["dl_mbps"].toDouble());
    EXPECT_EQ(rows[0].grade, out["grade"].toString());
}

TEST_F(CliInternetTest, PrintsTheBottleneckAndTheLatencyUnderLoad) {
    QProcess cli;
    start(cli, toStandIn() << "--agree");
    ASSERT_TRUE(ends(cli, 90s));
    EXPECT_EQ(cli.exitCode(), 0);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_TRUE(
        out.contains("\nNo recent LAN result on this network, so the limiting side is "
                     "unknown \u2014 run a LAN test to find out.\n"))
        << out.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\nLatency rose by [0-9.]+ ms while "
                                                  "(downloading|uploading)\\.\\n|\\nNo added "
                                                  "latency"))
                    .match(out)
                    .hasMatch())
        << out.toStdString();
    EXPECT_TRUE(out.contains("Public IP 203.0.113.7 (AMS)"));
}

TEST_F(CliInternetTest, FailedRunNamesPhaseAndErrorAndLeavesResultNull) {
    SpeedServiceStandIn::Behaviour failing;
    failing.probe = SpeedServiceStandIn::Behaviour::Probe::failStatus;
    service().setBehaviour(failing);
    QProcess cli;
    start(cli, toStandIn() << "--json"
                           << "--agree");
    ASSERT_TRUE(ends(cli));
    EXPECT_EQ(cli.exitCode(), 1);
    const QJsonObject out = jsonOf(cli.readAllStandardOutput());
    EXPECT_EQ(out["phase"].toString(), "error");
    EXPECT_EQ(out["failed_phase"].toString(), "ping");
    EXPECT_EQ(out["error"].toString(), "latency probe returned HTTP 500");
    for (const char* none : {"ping_ms", "dl_mbps", "ul_mbps", "grade", "bloat_ms", "ip", "colo",
                             "upload_accounting", "rpm"}) {
        EXPECT_TRUE(out[none].isNull()) << none;
    }
    EXPECT_EQ(service().traceRequests(), 0);
}

// Nothing answers where the service should be: the terminal reads the internet test's sentence,
// a script still gets the platform's text beside it.
TEST_F(CliInternetTest, AFailureReadsAsASentenceAndJsonKeepsThePlatformsText) {
    const QString nowhere = QStringLiteral("https://127.0.0.1:%1").arg(testing::closedPort());
    QProcess text;
    start(text, {"--service", nowhere, "--agree"});
    ASSERT_TRUE(ends(text));
    EXPECT_EQ(text.exitCode(), 1);
    const QString said = QString::fromUtf8(text.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Test failed during ping: ") +
                              internetFailureSentences().nothingAnswered))
        << said.toStdString();
    EXPECT_FALSE(said.contains("errno")) << said.toStdString();

    QProcess json;
    start(json, {"--service", nowhere, "--agree", "--json"});
    ASSERT_TRUE(ends(json));
    const QJsonObject out = jsonOf(json.readAllStandardOutput());
    EXPECT_EQ(out["error"].toString(), "Connection failed Connection refused errno = 111");
    EXPECT_EQ(out["message"].toString(), internetFailureSentences().nothingAnswered);
}

// A settings file that cannot take the agreement ends the command with one sentence naming the
// file and why, never a hang, and leaves what is there as it was.
TEST_F(CliInternetTest, ASettingsFileThatCannotBeWrittenEndsTheCommandWithItsReason) {
    enum class Kind { folderIsAFile, pipe, notSettings };
    const struct {
        Kind kind;
        const char* reason;
    } cases[] = {
        {Kind::folderIsAFile, "the file or its folder cannot be written"},
        {Kind::pipe, "it is not a regular file"},  // opening it would wait for a writer
        {Kind::notSettings, "the file is not a settings file"},
    };
    const QByteArray unreadable = "[General\ndevice_name=Lab\n";  // a section never closed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        QDir(configHome()).removeRecursively();
        QFile::remove(configHome());
        const QString file = configHome() + QStringLiteral("/tarvik/settings.conf");
        if (c.kind == Kind::folderIsAFile) {
            QFile blocker(configHome());  // a file where the configuration folder should be
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/tarvik")));
            if (c.kind == Kind::pipe) {
                ASSERT_EQ(::mkfifo(file.toLocal8Bit().constData(), 0600), 0);
            } else {
                QFile settings(file);
                ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
                settings.write(unreadable);
            }
        }
        QProcess cli;
        start(cli, toStandIn() << "--agree");
        ASSERT_TRUE(ends(cli, 10s));
        EXPECT_EQ(cli.exitCode(), 1);
        const QString said = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_EQ(said, QStringLiteral("tarvik-cli: internet: could not save the settings to "
                                       "%1: %2\n")
                            .arg(file, QString::fromLatin1(c.reason)));
        EXPECT_EQ(service().probeRequests(), 0);  // nothing was sent without the agreement stored
        if (c.kind == Kind::notSettings) {
            QFile settings(file);
            ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
            EXPECT_EQ(settings.readAll(), unreadable);  // not overwritten
        }
    }
    QDir(configHome()).removeRecursively();
}

// Files Tarvik cannot read as settings, as people and other programs leave them: the agreement
// is refused before anything is written, so each stays byte for byte as it was, the command
// says why, and no agreement is on record afterwards.
TEST_F(CliInternetTest, ASettingsFileTarvikCannotReadIsNeverOverwritten) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"plain text", "remember to buy milk\n"},
        {"a # comment", "# written by hand\n[General]\ndevice_name=Lab\n"},
        {"a key without =", "[General]\ndevice_name\n"},
        {"binary junk", QByteArray("\x01\xff\xfe\x00junk\x7f\n", 10)},
    };
    const QString file = configHome() + QStringLiteral("/tarvik/settings.conf");
    ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/tarvik")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile settings(file);
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write(c.bytes);
        }
        QProcess cli;
        start(cli, toStandIn() << "--agree");
        ASSERT_TRUE(ends(cli, 10s));
        EXPECT_EQ(cli.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()),
                  QStringLiteral("tarvik-cli: internet: could not save the settings to %1: the "
                                 "file is not a settings file\n")
                      .arg(file));
        QFile settings(file);
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_EQ(settings.readAll(), c.bytes);
        EXPECT_EQ(service().probeRequests() + service().downloadRequests(), 0);

        // And the next run finds no agreement on record.
        QProcess next;
        start(next, toStandIn());
        next.closeWriteChannel();
        ASSERT_TRUE(ends(next, 10s));
        EXPECT_EQ(next.exitCode(), 2);
        EXPECT_TRUE(next.readAllStandardError().contains("needs your agreement"));
    }
    QDir(configHome()).removeRecursively();
}

int settingsModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// The settings are the user's alone: made 0600 in a new folder of 0700 under the usual umask,
// while a folder that was there keeps its mode. A link to a settings file kept elsewhere is
// followed; a link to nothing is refused, and its target is not made.
TEST_F(CliInternetTest, TheSettingsAreAPrivateFileAndALinkToNothingIsNotMade) {
    const mode_t umaskBefore = ::umask(022);
    const QString nowhere = QStringLiteral("https://127.0.0.1:%1").arg(testing::closedPort());
    const QString folder = configHome() + QStringLiteral("/tarvik");
    const QString file = folder + QStringLiteral("/settings.conf");
    ASSERT_EQ(::mkdir(QFile::encodeName(configHome()).constData(), 0755), 0);

    QProcess fresh;
    start(fresh, {"--service", nowhere, "--agree"});
    ASSERT_TRUE(ends(fresh));
    EXPECT_TRUE(agreementStored());
    EXPECT_EQ(settingsModeOf(file), 0600);
    EXPECT_EQ(settingsModeOf(folder), 0700);
    EXPECT_EQ(settingsModeOf(configHome()), 0755);  // there before: left alone

    ASSERT_TRUE(QFile::remove(file));
    const QString missing = configHome() + QStringLiteral("/elsewhere/settings.conf");
    ASSERT_TRUE(QFile::link(missing, file));
    QProcess dangling;
    start(dangling, toStandIn() << "--agree");
    ASSERT_TRUE(ends(dangling));
    EXPECT_EQ(dangling.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(dangling.readAllStandardError()),
              QStringLiteral("tarvik-cli: internet: could not save the settings to %1: it is a "
                             "symbolic link to %2, which does not exist\n")
                  .arg(file, missing));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(missing).path()));
    EXPECT_EQ(service().probeRequests(), 0);

    // Dotfiles kept in a folder of their own, linked into place.
    ASSERT_TRUE(QFile::remove(file));
    const QString kept = configHome() + QStringLiteral("/dotfiles/settings.conf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).path()));
    {
        QFile settings(kept);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\ndevice_name=Lab\n");
    }
    ASSERT_TRUE(QFile::link(kept, file));
    QProcess linked;
    start(linked, {"--service", nowhere, "--agree"});
    ASSERT_TRUE(ends(linked));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    const QSettings stored(kept, QSettings::IniFormat);
    EXPECT_EQ(stored.value("device_name").toString(), "Lab");
    EXPECT_EQ(stored.value("internet_test_disclosure_ack").toString(), "true");
    ::umask(umaskBefore);
}

TEST_F(CliInternetTest, CtrlCDuringDownloadKeepsThePingAndExits130) {
    QProcess cli;
    start(cli, toStandIn() << "--agree");
    QByteArray output;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            output += cli.readAllStandardOutput();
            return output.contains("Measuring download");
        },
        20s));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(ends(cli, 3s));
    output += cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 130);
    EXPECT_TRUE(cli.readAllStandardError().contains("Test cancelled"));
    EXPECT_TRUE(output.contains("\nPing  ")) << output.toStdString();
    EXPECT_FALSE(output.contains("Download  "));
    EXPECT_TRUE(testing::waitUntil([&] { return service().openConnections() == 0; }, 3s));
}

// The measurement had ended: Ctrl-C while the service's trace is still awaited prints the whole
// result and keeps its row, without the public address.
TEST_F(CliInternetTest, CtrlCDuringTheTraceLookupStillRecordsTheResult) {
    service().setBehaviour({.traceNeverAnswers = true});
    QProcess cli;
    start(cli, toStandIn() << "--agree"
                           << "--json");
    ASSERT_TRUE(testing::waitUntil([&] { return service().traceRequests() == 1; }, 30s));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(ends(cli, 5s));
    EXPECT_EQ(cli.exitCode(), 130);
    const QJsonObject out = jsonOf(cli.readAllStandardOutput());
    EXPECT_EQ(out["phase"].toString(), "done");
    EXPECT_GT(out["dl_mbps"].toDouble(), 0);
    EXPECT_TRUE(out["ip"].isNull());
    EXPECT_EQ(out["recorded"].toBool(), true);
    HistoryStore history(historyPath());
    const QList<InternetHistoryEntry> rows = history.internetEntries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_NEAR(rows.front().dlMbps, out["dl_mbps"].toDouble(), 0.01);
}

// The history file cannot take the row: the command says which file and why, once.
TEST_F(CliInternetTest, AResultTheHistoryRefusesIsSaidWithTheFileAndWhy) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(historyPath()).path()));
    {
        QFile garbage(historyPath());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
    }
    QProcess cli;
    start(cli, toStandIn() << "--agree");
    ASSERT_TRUE(ends(cli, 40s));
    EXPECT_EQ(cli.exitCode(), 0);
    const QString said = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_TRUE(
        said.contains(QStringLiteral("tarvik-cli: the result is not saved to the history (%1): ")
                          .arg(historyPath())))
        << said.toStdString();
    EXPECT_TRUE(said.contains("not a database")) << said.toStdString();
}

TEST_F(CliInternetTest, ServiceMustBeAnHttpsOrigin) {
    for (const QString& origin :
         {QStringLiteral("http://127.0.0.1:1"), QStringLiteral("https://127.0.0.1:1/path"),
          QStringLiteral("https://"), QStringLiteral("127.0.0.1")}) {
        SCOPED_TRACE(origin.toStdString());
        QProcess cli;
        start(cli, {"--service", origin, "--agree"});
        ASSERT_TRUE(ends(cli));
        EXPECT_EQ(cli.exitCode(), 2);
        EXPECT_TRUE(cli.readAllStandardError().contains("--service"));
    }
    QProcess missingCertificate;
    start(missingCertificate, {"--cacert", "/nonexistent/ca.pem", "--agree"});
    ASSERT_TRUE(ends(missingCertificate));
    EXPECT_EQ(missingCertificate.exitCode(), 2);
    EXPECT_FALSE(agreementStored());
}

}  // namespace
}  // namespace tarvik
