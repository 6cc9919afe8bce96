#include "history/history_store.h"
#include "support/cli_process.h"
#include "support/http_test_client.h"
#include "support/notification_service_standin.h"
#include "support/private_session_bus.h"
#include "support/speed_service_standin.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// Reads a process's output as it comes until `done` says enough.
bool readUntil(QProcess& process, QByteArray& output, const std::function<bool()>& done,
               std::chrono::milliseconds within) {
    return testing::waitUntil(
        [&] {
            output += process.readAllStandardOutput();
            return done();
        },
        within);
}

int sentRowsTo(const QString& peer) {
    HistoryStore store(testing::cliHistoryPath());
    int rows = 0;
    for (const HistoryEntry& entry : store.allEntries()) {
        rows += entry.direction == "sent" && entry.peerName == peer ? 1 : 0;
    }
    return rows;
}

TEST(CliMonitor, TwoRunsAgainstALocalServerThenACleanExitOnSigterm) {
    QProcess server;
    testing::startCli(server, {"serve"});
    QByteArray served;
    const QRegularExpression serving(QStringLiteral("Serving on http://[0-9.]+:(\\d+)\n"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(readUntil(
        server, served,
        [&] { return (match = serving.match(QString::fromUtf8(served))).hasMatch(); }, 10s));
    const QString peer = QStringLiteral("127.0.0.1:") + match.captured(1);
    // Runs are recorded under the name the server gives for itself, as a LAN test records them.
    const testing::HttpResult info =
        testing::httpRequest(("http://" + peer + "/api/info").toStdString());
    ASSERT_EQ(info.status, 200);
    const QString serverName = QJsonDocument::fromJson(info.body).object()["name"].toString();
    ASSERT_FALSE(serverName.isEmpty());
    const int before = sentRowsTo(serverName);

    QProcess cli;
    testing::startCli(cli, {"monitor", peer, "--every", "1s", "--json"});
    QByteArray output;
    const auto runs = [&] { return output.count("\"event\":\"run\""); };
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return runs() >= 2; }, 120s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    // The third run is under way: stopping cancels it and nothing of it is kept.
    testing::waitUntil([] { return false; }, 2s);
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    output += cli.readAllStandardOutput();

    QList<QJsonObject> lines;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty()) {
            lines.append(QJsonDocument::fromJson(line).object());
        }
    }
    ASSERT_EQ(lines.size(), 4) << output.toStdString();
    EXPECT_EQ(lines[0]["event"], "started");
    EXPECT_EQ(lines[0]["target"], peer);
    EXPECT_EQ(lines[0]["interval_s"], 1);
    for (int k : {1, 2}) {
        EXPECT_EQ(lines[k]["event"], "run");
        EXPECT_GT(lines[k]["dl_mbps"].toDouble(), 0);
        EXPECT_GT(lines[k]["ul_mbps"].toDouble(), 0);
        EXPECT_TRUE(lines[k]["error"].isNull());
        EXPECT_EQ(lines[k]["runs"], k);
    }
    EXPECT_EQ(lines[1]["progress"],
              "Building a baseline \u2014 7 more runs before a regression can be flagged.");
    EXPECT_FALSE(lines[1]["next_run_at"].toString().isEmpty());
    // Stopped by a signal: the session summed up, the cancelled third run not counted.
    EXPECT_EQ(lines[3]["event"], "summary");
    EXPECT_EQ(lines[3]["runs"], 2);
    EXPECT_EQ(lines[3]["failures"], 0);
    EXPECT_TRUE(lines[3]["baseline_mbps"].isNull());  // five measured runs make one
    EXPECT_EQ(lines[3]["alerts"], 0);
    EXPECT_EQ(sentRowsTo(serverName), before + 2);

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(5000));
}

TEST(CliMonitor, FailedRunsArePrintedAndMonitoringGoesOn) {
    // Nothing listens on port 9 of loopback: each run fails at once.
    QProcess cli;
    testing::startCli(cli, {"monitor", "127.0.0.1:9", "--every", "1s"});
    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.count("failed: ") >= 2; }, 20s))
        << output.toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitCode(), 0);
    output += cli.readAllStandardOutput();
    EXPECT_TRUE(output.contains("\u2014 The last run couldn't complete.\n"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("\u2014 The last 2 runs couldn't complete.\n"))
        << output.toStdString();
}

TEST(CliMonitor, EchoesDurationsAsWrittenAndSumsUpTheSessionWhenStopped) {
    const quint16 closed = testing::closedPort();
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(closed);
    const struct {
        const char* every;
        const char* echoed;
    } cases[] = {
        {"15m", "every 15 min"}, {"90s", "every 90 s"}, {"2h", "every 2 h"}, {"45", "every 45 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.every);
        QProcess cli;
        testing::startCli(cli, {"monitor", peer, "--every", c.every});
        QByteArray output;
        ASSERT_TRUE(readUntil(
            cli, output, [&] { return output.contains("failed: "); }, 20s))
            << output.toStdString();
        ::kill(static_cast<pid_t>(cli.processId()), c.every[1] == 'm' ? SIGTERM : SIGINT);
        ASSERT_TRUE(cli.waitForFinished(5000));
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 0);  // runs until stopped: a signal is its ordinary end
        output += cli.readAllStandardOutput();
        const QList<QByteArray> lines = output.split('\n');
        ASSERT_GE(lines.size(), 5) << output.toStdString();
        EXPECT_EQ(QString::fromUtf8(lines[0]),
                  QStringLiteral("Monitoring %1 %2 (Ctrl-C stops)").arg(peer, c.echoed));
        EXPECT_TRUE(output.endsWith(QStringLiteral("--- %1 monitoring: 1 run, 1 failed ---\n"
                                                   "no baseline yet, 0 alerts raised\n")
                                        .arg(peer)
                                        .toUtf8()))
            << output.toStdString();
        // One dash style a line: the missing figures are left out, not drawn as dashes.
        for (const QByteArray& line : lines) {
            EXPECT_FALSE(line.contains("\u2014") && line.contains("--")) << line.toStdString();
        }
    }
}

TEST(CliMonitor, OnATerminalEachRunIsAnnouncedAndTheNextOneIsDue) {
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(testing::closedPort());
    // script(1) gives the command a terminal; timeout(1) sends it Ctrl-C's SIGINT.
    QProcess terminal;
    testing::startCli(
        terminal,
        {"-qec",
         QStringLiteral("timeout --preserve-status -s INT 3.5 %1 monitor %2 --every 1s")
             .arg(QStringLiteral(TARVIK_CLI_PATH), peer),
         "/dev/null"},
        QStringLiteral("script"));
    ASSERT_TRUE(terminal.waitForFinished(20000));
    const QString output = QString::fromUtf8(terminal.readAllStandardOutput()).remove(u'\r');
    EXPECT_EQ(terminal.exitCode(), 0) << output.toStdString();
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    // Started, failed, next due; started again, and so on.
    const QRegularExpression started(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  run (\\d+) started$"));
    const QRegularExpression next(QStringLiteral("^next run at \\d\\d:\\d\\d:\\d\\d$"));
    QList<int> runs;
    int nextLines = 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (const QRegularExpressionMatch m = started.match(lines[k]); m.hasMatch()) {
            runs << m.captured(1).toInt();
            ASSERT_LT(k + 1, lines.size());
            EXPECT_TRUE(lines[k + 1].contains(" failed: ")) << lines[k + 1].toStdString();
        }
        nextLines += next.match(lines[k]).hasMatch() ? 1 : 0;
    }
    ASSERT_GE(runs.size(), 2) << output.toStdString();
    EXPECT_EQ(runs.mid(0, 2), QList<int>({1, 2}));
    EXPECT_GE(nextLines, runs.size() - 1);
    EXPECT_TRUE(output.contains(" monitoring: ")) << output.toStdString();  // the summary
}

TEST(CliMonitor, AgreeRecordsTheAgreementAndTheInternetIsMonitored) {
    QTemporaryDir certDir;
    const testing::TestCertificate cert = testing::TestCertificate::make(certDir.path());
    testing::SpeedServiceStandIn service(
        testing::SpeedServiceStandIn::Options{.certFile = cert.certFile, .keyFile = cert.keyFile});
    service.start();
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(TARVIK_CLI_PATH),
              {"monitor", "internet", "--agree", "--every", "1h", "--json", "--service",
               service.origin(), "--cacert", cert.certFile});
    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return service.downloadRequests() > 0; }, 30s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains("\"event\":\"started\""));
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    // The agreement is on record: the next session needs no --agree.
    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(QStringLiteral(TARVIK_CLI_PATH),
                {"monitor", "internet", "--every", "1h", "--json", "--service", service.origin(),
                 "--cacert", cert.certFile});
    QByteArray againOutput;
    ASSERT_TRUE(readUntil(
        again, againOutput, [&] { return againOutput.contains("\"event\":\"started\""); }, 10s))
        << again.readAllStandardError().toStdString();
    const int before = service.downloadRequests();
    ASSERT_TRUE(readUntil(
        again, againOutput, [&] { return service.downloadRequests() > before; }, 30s));
    ::kill(static_cast<pid_t>(again.processId()), SIGTERM);
    ASSERT_TRUE(again.waitForFinished(5000));
    EXPECT_EQ(again.exitCode(), 0);
}

TEST(CliMonitor, NotifySaysWhenNoDesktopWillShowTheAlerts) {
    testing::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(testing::closedPort());
    const auto firstRun = [&](const QStringList& extra) {
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", testing::cliHome().filePath("config"));
        environment.insert("XDG_DATA_HOME", testing::cliHome().filePath("data"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(TARVIK_CLI_PATH),
                  QStringList{"monitor", peer, "--every", "1h"} + extra);
        QByteArray output;
        readUntil(
            cli, output, [&] { return output.contains("failed: "); }, 20s);
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        cli.waitForFinished(5000);
        return QString::fromUtf8(cli.readAllStandardError());
    };
    const QString warning = QStringLiteral("no desktop notification service answers");
    EXPECT_TRUE(firstRun({"--notify"}).contains(warning));
    EXPECT_FALSE(firstRun({}).contains(warning));  // not asked for: nothing to say
    testing::NotificationServiceStandin service(bus.connect(QStringLiteral("service")));
    ASSERT_TRUE(service.registered());
    EXPECT_FALSE(firstRun({"--notify"}).contains(warning));
}

TEST(CliMonitor, MetricsAfterFailuresPassPromtool) {
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(testing::closedPort());
    const quint16 metricsPort = testing::closedPort();
    QProcess cli;
    testing::startCli(
        cli, {"monitor", peer, "--every", "1s", "--metrics", QString::number(metricsPort)});
    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.count("failed: ") >= 2; }, 20s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    const testing::HttpResult scrape =
        testing::httpRequest("http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics");
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(5000));
    ASSERT_EQ(scrape.status, 200) << scrape.error;
    const QString text = QString::fromUtf8(scrape.body);
    EXPECT_TRUE(text.contains(QStringLiteral("tarvik_monitor_failures_total{target=\"%1\","
                                             "kind=\"lan\",phase=")
                                  .arg(peer)))
        << text.toStdString();
    EXPECT_FALSE(text.contains("bytes_per_second")) << text.toStdString();
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(5000)) << "promtool (Debian package prometheus)";
    promtool.write(scrape.body);
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(10000));
    EXPECT_EQ(promtool.exitCode(), 0);
    EXPECT_EQ(promtool.readAll() + promtool.readAllStandardError(), QByteArray());
}

TEST(CliMonitor, APrometheusServerScrapesTheDownloadOfTheLastRun) {
    QProcess server;
    testing::startCli(server, {"serve"});
    QByteArray served;
    const QRegularExpression serving(QStringLiteral("Serving on http://[0-9.]+:(\\d+)\n"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(readUntil(
        server, served,
        [&] { return (match = serving.match(QString::fromUtf8(served))).hasMatch(); }, 10s));
    const QString peer = QStringLiteral("127.0.0.1:") + match.captured(1);
    const quint16 metricsPort = testing::closedPort();
    QProcess cli;
    testing::startCli(cli, {"monitor", peer, "--every", "1h", "--json", "--metrics",
                            QStringLiteral("127.0.0.1:%1").arg(metricsPort)});

    // Prometheus on loopback, scraping the monitor every second.
    QTemporaryDir prometheusDir;
    const quint16 prometheusPort = testing::closedPort();
    QFile config(prometheusDir.filePath("prometheus.yml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                "scrape_configs:\n  - job_name: tarvik-monitor\n"
                                "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                     .arg(metricsPort)
                     .toUtf8());
    config.close();
    QProcess prometheus;
    prometheus.start(QStringLiteral("prometheus"),
                     {"--config.file=" + config.fileName(),
                      "--storage.tsdb.path=" + prometheusDir.filePath("data"),
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
    ASSERT_TRUE(prometheus.waitForStarted(5000)) << "prometheus (Debian package prometheus)";

    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.contains("\"event\":\"run\""); }, 120s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    QJsonObject run;
    for (const QByteArray& line : output.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object["event"] == "run") {
            run = object;
        }
    }
    const double downloadBytes = run["dl_mbps"].toDouble() * 1e6 / 8;
    ASSERT_GT(downloadBytes, 0);

    const auto query = [&](const char* expression) {
        const std::string url =
            "http://127.0.0.1:" + std::to_string(prometheusPort) + "/api/v1/query?query=" +
            QUrl::toPercentEncoding(QString::fromLatin1(expression)).toStdString();
        const QJsonArray result = QJsonDocument::fromJson(testing::httpRequest(url).body)
                                      .object()["data"]
                                      .toObject()["result"]
                                      .toArray();
        return result.isEmpty()
                   ? std::optional<double>()
                   : std::optional<double>(
                         result[0].toObject()["value"].toArray()[1].toString().toDouble());
    };
    std::optional<double> scraped;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            scraped = query("tarvik_monitor_download_bytes_per_second");
            return scraped.has_value();
        },
        30s));
    ASSERT_TRUE(scraped.has_value()) << prometheus.readAllStandardError().right(2000).toStdString();
    EXPECT_NEAR(*scraped, downloadBytes, downloadBytes * 1e-9);
    EXPECT_EQ(query("up{job=\"tarvik-monitor\"}"), 1.0);
    EXPECT_EQ(query("tarvik_monitor_runs_total"), 1.0);

    for (QProcess* process : {&cli, &prometheus, &server}) {
        ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
        EXPECT_TRUE(process->waitForFinished(10000));
    }
}

TEST(CliMonitor, TheInternetNeedsTheStoredAgreementAndSendsNothingWithout) {
    QTemporaryDir certDir;
    const testing::TestCertificate cert = testing::TestCertificate::make(certDir.path());
    testing::SpeedServiceStandIn service(
        testing::SpeedServiceStandIn::Options{.certFile = cert.certFile, .keyFile = cert.keyFile});
    service.start();
    QTemporaryDir home;
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(TARVIK_CLI_PATH), {"monitor", "internet", "--every", "1s", "--service",
                                                service.origin(), "--cacert", cert.certFile});
    ASSERT_TRUE(testing::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(cli.exitCode(), 2);
    EXPECT_TRUE(cli.readAllStandardError().contains("tarvik-cli internet"));
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
    EXPECT_EQ(service.probeRequests() + service.downloadRequests() + service.traceRequests(), 0);
}

// Starts `tarvik-cli serve` and answers the loopback address and port it serves on.
QString startServe(QProcess& server) {
    testing::startCli(server, {"serve"});
    QByteArray served;
    const QRegularExpression serving(QStringLiteral("Serving on http://[0-9.]+:(\\d+)\n"));
    QRegularExpressionMatch match;
    readUntil(
        server, served,
        [&] { return (match = serving.match(QString::fromUtf8(served))).hasMatch(); }, 10s);
    return match.hasMatch() ? QStringLiteral("127.0.0.1:") + match.captured(1) : QString();
}

void stopProcess(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    process.waitForFinished(10'000);
}

QList<QJsonObject> jsonLines(const QByteArray& output) {
    QList<QJsonObject> lines;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty()) {
            lines.append(QJsonDocument::fromJson(line).object());
        }
    }
    return lines;
}

// The server goes away and comes back: two failed runs are an outage, said once; the first
// run that measures again ends it, with how long it lasted.
TEST(CliMonitor, AServerStoppedAndStartedAgainIsAnOutageAndItsEnd) {
    QProcess server;
    const QString peer = startServe(server);
    ASSERT_FALSE(peer.isEmpty());
    stopProcess(server);

    QProcess cli;
    testing::startCli(cli, {"monitor", peer, "--every", "2s", "--json"});
    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.contains("\"outage_began\""); }, 30s))
        << output.toStdString();
    QProcess again;
    ASSERT_EQ(startServe(again), peer) << "the server came back on another port";
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.contains("\"outage_ended\""); }, 120s))
        << output.toStdString();
    stopProcess(cli);
    EXPECT_EQ(cli.exitCode(), 0);
    output += cli.readAllStandardOutput();
    stopProcess(again);

    const QList<QJsonObject> lines = jsonLines(output);
    const auto event = [&](const char* name) {
        for (const QJsonObject& line : lines) {
            if (line["event"] == QLatin1String(name)) {
                return line;
            }
        }
        return QJsonObject();
    };
    int failedRuns = 0;
    int outageEvents = 0;
    for (const QJsonObject& line : lines) {
        failedRuns += line["event"] == QLatin1String("run") && !line["error"].isNull() ? 1 : 0;
        outageEvents += line["event"] == QLatin1String("outage_began") ? 1 : 0;
    }
    EXPECT_EQ(outageEvents, 1) << output.toStdString();  // however many runs failed
    const QJsonObject began = event("outage_began");
    EXPECT_EQ(began["title"], peer + " stopped answering");
    EXPECT_EQ(began["failures"], 2);
    EXPECT_FALSE(began["error"].toString().isEmpty());
    EXPECT_TRUE(began["body"].toString().startsWith("2 runs in a row couldn't complete. "));
    const QJsonObject ended = event("outage_ended");
    // By then the server has told its name, and alerts use it.
    EXPECT_TRUE(ended["title"].toString().endsWith(" is answering again"))
        << ended["title"].toString().toStdString();
    EXPECT_FALSE(ended["title"].toString().startsWith(peer));
    EXPECT_EQ(ended["failures"], failedRuns);
    EXPECT_EQ(ended["since"], began["since"]);
    EXPECT_GT(ended["duration_s"].toDouble(), 2.0);
    const QJsonObject summary = event("summary");
    EXPECT_EQ(summary["outages"], 1);
    EXPECT_EQ(summary["alerts"], 0);
    EXPECT_EQ(summary["history_lost"], 0);
}

// A history file that cannot take rows: said once on stderr, counted at stop, in the summary
// and in the metrics.
TEST(CliMonitor, RunsTheHistoryCannotTakeAreSaidCountedAndExported) {
    QProcess server;
    const QString peer = startServe(server);
    ASSERT_FALSE(peer.isEmpty());
    QTemporaryDir data;
    const QString path = data.filePath("tarvik/tarvik_history.db");
    QDir().mkpath(data.filePath("tarvik"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));  // not a database
    file.close();
    const quint16 metricsPort = testing::closedPort();

    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", testing::cliHome().filePath("config"));
    environment.insert("XDG_DATA_HOME", data.path());
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(TARVIK_CLI_PATH), {"monitor", peer, "--every", "1s", "--json",
                                                "--metrics", QString::number(metricsPort)});
    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.contains("\"event\":\"run\""); }, 90s))
        << output.toStdString();
    const auto scrape = [&] {
        return testing::httpRequest(
                   QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort).toStdString())
            .body;
    };
    const QByteArray lost =
        "tarvik_monitor_history_lost_total{target=\"" + peer.toUtf8() + "\",kind=\"lan\"} ";
    EXPECT_TRUE(testing::waitUntil([&] { return scrape().contains(lost + "1\n"); }, 10s))
        << scrape().toStdString();
    stopProcess(cli);
    stopProcess(server);
    output += cli.readAllStandardOutput();
    const QString errors = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(errors.count("runs are not being saved to the history"), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(path)) << errors.toStdString();
    const QList<QJsonObject> lines = jsonLines(output);
    ASSERT_FALSE(lines.isEmpty());
    const QJsonObject summary = lines.last();
    EXPECT_EQ(summary["event"], "summary");
    // Every measured run of the session (a run in flight at the stop is not one).
    EXPECT_EQ(summary["history_lost"], summary["runs"].toInt() - summary["failures"].toInt());
    EXPECT_GE(summary["history_lost"].toInt(), 1);
    const int lostRuns = summary["history_lost"].toInt();
    EXPECT_TRUE(errors.contains(QStringLiteral("%1 run%2 could not be written to the history (")
                                    .arg(lostRuns)
                                    .arg(lostRuns == 1 ? "" : "s")))
        << errors.toStdString();
}

// The monitor template as systemd expands it: "${VAR}" is one argument, empty when the
// configuration leaves it out; "$VAR" is split into words, none when empty.
QStringList templateCommandLine(const QHash<QString, QString>& configuration) {
    QFile unit(QStringLiteral(TARVIK_SOURCE_DIR "/packaging/linux/tarvik-monitor@.service.in"));
    if (!unit.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString execStart;
    for (const QString& line : QString::fromUtf8(unit.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("ExecStart="))) {
            execStart = line.mid(10);
        }
    }
    QStringList words = execStart.split(u' ', Qt::SkipEmptyParts);
    QStringList arguments;
    static const QRegularExpression whole(QStringLiteral("^\\$\\{(\\w+)\\}$"));
    static const QRegularExpression split(QStringLiteral("^\\$(\\w+)$"));
    for (const QString& word : words.mid(1)) {  // the program itself is ours
        if (const QRegularExpressionMatch m = whole.match(word); m.hasMatch()) {
            arguments << configuration.value(m.captured(1));
        } else if (const QRegularExpressionMatch m = split.match(word); m.hasMatch()) {
            arguments << configuration.value(m.captured(1)).split(u' ', Qt::SkipEmptyParts);
        } else {
            arguments << word;
        }
    }
    return arguments;
}

TEST(CliMonitor, TheTemplateStartsWithEveryAndMetricsLeftOut) {
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(testing::closedPort());
    const QStringList arguments = templateCommandLine({{"TARGET", peer}});
    ASSERT_EQ(arguments, QStringList({"monitor", peer, "--every", "", "--metrics", ""}));
    QProcess cli;
    testing::startCli(cli, arguments);
    QByteArray output;
    ASSERT_TRUE(readUntil(
        cli, output, [&] { return output.contains("failed: "); }, 20s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(output.startsWith("Monitoring " + peer.toUtf8() + " every 1 h (Ctrl-C stops)\n"))
        << output.toStdString();
    stopProcess(cli);
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
}

TEST(CliMonitor, UsageErrorsExitWithStatusTwo) {
    const QStringList cases[] = {
        {"monitor"},
        {"monitor", ""},
        {"monitor", "10.0.0.2:0"},
        {"monitor", "10.0.0.2:70000"},
        {"monitor", "[fd00::2]:x"},
        {"monitor", "10.0.0.2", "--every", "0s"},
        {"monitor", "10.0.0.2", "--every", "5d"},
        {"monitor", "10.0.0.2", "--every", "99999999h"},
        {"monitor", "http://10.0.0.2/", "--every", "1h"},
        {"monitor", "10.0.0.2", "--every"},
        {"monitor", "internet", "--service", "http://127.0.0.1:1"},
    };
    for (const QStringList& arguments : cases) {
        QProcess cli;
        testing::startCli(cli, arguments);
        ASSERT_TRUE(cli.waitForFinished(5000));
        EXPECT_EQ(cli.exitCode(), 2) << arguments.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace tarvik
