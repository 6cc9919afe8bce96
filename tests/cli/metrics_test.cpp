// The figures tarvik-cli serves for Prometheus: the text format, what the monitor puts in it,
// and the endpoint that serves it on a thread of its own.
#include "cli/command_line.h"
#include "cli/metrics_endpoint.h"
#include "cli/metrics_text.h"
#include "cli/monitor_metrics.h"
#include "cli/ping_metrics.h"
#include "net/errors.h"
#include "support/cli_process.h"
#include "support/http_test_client.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>

// Readable texts in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// promtool's verdict on a scrape: empty when it passes, else its complaints.
QString promtoolComplaints(const QByteArray& text) {
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    if (!promtool.waitForStarted(5000)) {
        return QStringLiteral("promtool did not start (Debian package prometheus)");
    }
    promtool.write(text);
    promtool.closeWriteChannel();
    promtool.waitForFinished(10000);
    const QString said =
        QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError());
    if (promtool.exitCode() != 0 || !said.trimmed().isEmpty()) {
        return QStringLiteral("exit %1: %2").arg(promtool.exitCode()).arg(said);
    }
    return QString();
}

MonitorSample measured(const QDateTime& at, double download) {
    MonitorSample sample;
    sample.at = at;
    sample.downloadMbps = download;
    sample.uploadMbps = 20;
    sample.pingMs = 1.5;
    sample.jitterMs = 0.25;
    return sample;
}

MonitorSample failed(const QDateTime& at, std::optional<QString> phase) {
    MonitorSample sample;
    sample.at = at;
    sample.error = QStringLiteral("Connection refused");
    sample.failedPhase = std::move(phase);
    return sample;
}

// Feeds runs to `metrics` as the scheduler would: each with the series it ends.
struct Session {
    MonitorMetrics metrics;
    QList<MonitorSample> samples;
    MonitorAssessment assessment;
    std::optional<MonitorAlert> alert;

    explicit Session(MonitorTarget target) : metrics(std::move(target)) {}
    void add(const MonitorSample& sample) {
        samples.append(sample);
        metrics.addRun(sample, MonitorSnapshot{.interval = std::chrono::hours(1),
                                               .samples = samples,
                                               .assessment = assessment,
                                               .lastAlert = alert});
    }
};

const QDateTime kAt = QDateTime::fromSecsSinceEpoch(1'772'442'000);

TEST(MetricsText, LabelValuesAreEscapedAsTheFormatSays) {
    const struct {
        const char* raw;
        const char* written;
    } cases[] = {
        {"plain:52520", "plain:52520"},   {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"}, {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeLabelValue(QString::fromLatin1(c.raw)).toStdString(), c.written) << c.raw;
    }
}

TEST(MetricsText, AFamilyIsWrittenWithItsFirstSampleAndValuesAsTheFormatSpellsThem) {
    MetricsText text;
    text.family("never_total", "counter", "Never sampled.");
    text.family("t_seconds", "gauge", "A help with a \\ and a\nbreak.");
    text.sample({{"target", "a\"b"}}, 0.0015);
    text.sample({}, 94'300'000);
    text.sample({}, std::numeric_limits<double>::infinity(), "_bucket");
    EXPECT_EQ(text.bytes().toStdString(),
              "# HELP t_seconds A help with a \\\\ and a\\nbreak.\n"
              "# TYPE t_seconds gauge\n"
              "t_seconds{target=\"a\\\"b\"} 0.0015\n"
              "t_seconds 94300000\n"
              "t_seconds_bucket +Inf\n");
    EXPECT_EQ(formatMetricValue(std::nan("")), "NaN");
    EXPECT_EQ(formatMetricValue(-std::numeric_limits<double>::infinity()), "-Inf");
    EXPECT_EQ(formatMetricValue(412.7e6 / 3), "137566666.666667");
}

TEST(MonitorMetrics, NothingIsWrittenForAFigureNeverMeasured) {
    Session session(MonitorTarget::lanPeer(QStringLiteral("192.168.1.20"), 52520));
    const QString fresh = QString::fromUtf8(session.metrics.text());
    EXPECT_TRUE(fresh.contains(
        "tarvik_monitor_runs_total{target=\"192.168.1.20:52520\",kind=\"lan\"} 0\n"));
    EXPECT_FALSE(fresh.contains("tarvik_monitor_failures_total"));

    session.add(failed(kAt, QStringLiteral("ping")));
    session.add(failed(kAt.addSecs(3600), std::nullopt));
    const QString text = QString::fromUtf8(session.metrics.text());
    EXPECT_TRUE(
        text.contains("tarvik_monitor_runs_total{target=\"192.168.1.20:52520\",kind=\"lan\"} 2\n"));
    EXPECT_TRUE(
        text.contains("tarvik_monitor_failures_total{target=\"192.168.1.20:52520\","
                      "kind=\"lan\",phase=\"ping\"} 1\n"));
    EXPECT_TRUE(text.contains("phase=\"unknown\"} 1\n"));
    EXPECT_TRUE(
        text.contains("tarvik_monitor_last_run_success{target=\"192.168.1.20:52520\","
                      "kind=\"lan\"} 0\n"));
    for (const char* never :
         {"download", "upload", "ping_seconds", "jitter", "baseline", "latency_under_load",
          "bufferbloat", "responsiveness", "last_measured"}) {
        EXPECT_FALSE(text.contains(QStringLiteral("tarvik_monitor_") + QString::fromLatin1(never)))
            << never;
    }
    EXPECT_EQ(promtoolComplaints(session.metrics.text()), QString());
}

TEST(MonitorMetrics, ALanRunExportsItsLoadedLatencyGradeAndResponsiveness) {
    Session session(MonitorTarget::lanPeer(QStringLiteral("192.168.1.20"), 52520));
    MonitorSample run = measured(kAt, 412.5);
    run.latencyUnderLoad = LatencyUnderLoadSummary{.idle = 0.8,
                                                   .download = 3.5,
                                                   .upload = 251.0,
                                                   .bloat = 250.2,
                                                   .worstPhase = LoadPhase::upload,
                                                   .grade = BufferbloatGrade::f};
    run.rpm = 480;
    session.add(run);
    const QString text = QString::fromUtf8(session.metrics.text());
    const QString labels = QStringLiteral("{target=\"192.168.1.20:52520\",kind=\"lan\"");
    for (const QString& line : {
             "tarvik_monitor_latency_under_load_seconds" + labels + ",load=\"idle\"} 0.0008",
             "tarvik_monitor_latency_under_load_seconds" + labels + ",load=\"upload\"} 0.251",
             "tarvik_monitor_bufferbloat_seconds" + labels + "} 0.2502",
             "tarvik_monitor_bufferbloat_grade" + labels + ",grade=\"F\"} 0",
             "tarvik_monitor_responsiveness_rpm" + labels + "} 480",
         }) {
        EXPECT_TRUE(text.contains(line + u'\n')) << line.toStdString() << "\n"
                                                 << text.toStdString();
    }
    EXPECT_EQ(promtoolComplaints(session.metrics.text()), QString());
}

TEST(MonitorMetrics, AnInternetRunInBaseUnitsWithItsGradeAndAStandingAlert) {
    Session session(MonitorTarget::internet());
    MonitorSample run = measured(kAt, 412.5);
    run.jitterMs.reset();  // an internet run may have none
    run.latencyUnderLoad = LatencyUnderLoadSummary{.idle = 12,
                                                   .download = 52,
                                                   .upload = 30,
                                                   .bloat = 40,
                                                   .worstPhase = LoadPhase::download,
                                                   .grade = BufferbloatGrade::b};
    session.assessment.baselineMbps = 600;
    session.assessment.lowStreak = 3;
    session.assessment.streakStartedAt = kAt.addSecs(-7200);
    session.alert = MonitorAlert{.at = kAt, .target = MonitorTarget::internet()};
    session.add(run);
    const QString text = QString::fromUtf8(session.metrics.text());
    const QString labels = QStringLiteral("{target=\"Internet speed test\",kind=\"internet\"");
    const QStringList expected = {
        "tarvik_monitor_download_bytes_per_second" + labels + "} 51562500",
        "tarvik_monitor_upload_bytes_per_second" + labels + "} 2500000",
        "tarvik_monitor_ping_seconds" + labels + "} 0.0015",
        "tarvik_monitor_latency_under_load_seconds" + labels + ",load=\"idle\"} 0.012",
        "tarvik_monitor_latency_under_load_seconds" + labels + ",load=\"download\"} 0.052",
        "tarvik_monitor_latency_under_load_seconds" + labels + ",load=\"upload\"} 0.03",
        "tarvik_monitor_bufferbloat_seconds" + labels + "} 0.04",
        "tarvik_monitor_bufferbloat_grade" + labels + ",grade=\"B\"} 3",
        "tarvik_monitor_baseline_bytes_per_second" + labels + "} 75000000",
        "tarvik_monitor_low_streak_runs" + labels + "} 3",
        "tarvik_monitor_alert_active" + labels + "} 1",
        "tarvik_monitor_last_run_timestamp_seconds" + labels + "} 1772442000",
    };
    for (const QString& line : expected) {
        EXPECT_TRUE(text.contains(line + u'\n')) << line.toStdString() << "\n"
                                                 << text.toStdString();
    }
    EXPECT_FALSE(text.contains("jitter"));
    EXPECT_EQ(promtoolComplaints(session.metrics.text()), QString());

    // A later streak that has not alerted yet: the old alert no longer stands.
    session.assessment.streakStartedAt = kAt.addSecs(3600);
    session.add(measured(kAt.addSecs(3600), 100));
    EXPECT_TRUE(QString::fromUtf8(session.metrics.text())
                    .contains("tarvik_monitor_alert_active" + labels + "} 0\n"));
}

TEST(MonitorMetrics, OutagesAreCountedOnceAndStandUntilARunMeasures) {
    const MonitorTarget nas = MonitorTarget::lanPeer(QStringLiteral("10.77.0.2"), 52520);
    Session session(nas);
    const QString labels = QStringLiteral("{target=\"10.77.0.2:52520\",kind=\"lan\"}");
    const auto value = [&](const char* family) {
        const QString text = QString::fromUtf8(session.metrics.text());
        const QString prefix = QString::fromLatin1(family) + labels + u' ';
        for (const QString& line : text.split(u'\n')) {
            if (line.startsWith(prefix)) {
                return line.mid(prefix.size());
            }
        }
        return QStringLiteral("(absent)");
    };
    EXPECT_EQ(value("tarvik_monitor_outages_total"), "0");
    EXPECT_EQ(value("tarvik_monitor_history_lost_total"), "0");

    session.add(measured(kAt, 90));
    session.add(failed(kAt.addSecs(3600), std::nullopt));
    session.assessment.failureStreak = 2;
    session.alert =
        MonitorAlert{.at = kAt.addSecs(7260), .target = nas, .kind = MonitorAlertKind::outage};
    session.add(failed(kAt.addSecs(7200), std::nullopt));
    EXPECT_EQ(value("tarvik_monitor_outages_total"), "1");
    EXPECT_EQ(value("tarvik_monitor_outage_active"), "1");
    EXPECT_EQ(value("tarvik_monitor_alert_active"), "0");   // an outage is not a slowdown
    session.add(failed(kAt.addSecs(10800), std::nullopt));  // the same outage goes on
    EXPECT_EQ(value("tarvik_monitor_outages_total"), "1");

    session.assessment.failureStreak = 0;
    session.alert =
        MonitorAlert{.at = kAt.addSecs(14460), .target = nas, .kind = MonitorAlertKind::recovery};
    session.add(measured(kAt.addSecs(14400), 88));
    EXPECT_EQ(value("tarvik_monitor_outages_total"), "1");
    EXPECT_EQ(value("tarvik_monitor_outage_active"), "0");

    session.metrics.setHistoryLost(3);
    EXPECT_EQ(value("tarvik_monitor_history_lost_total"), "3");
    EXPECT_EQ(promtoolComplaints(session.metrics.text()), QString());
}

TEST(MonitorMetrics, APeerNameWithQuotesBackslashesAndBreaksStaysOneLabel) {
    Session session(MonitorTarget::lanPeer(QStringLiteral("we\"ird\\name\nhere"), 1));
    session.add(measured(kAt, 90));
    const QString text = QString::fromUtf8(session.metrics.text());
    EXPECT_TRUE(text.contains("{target=\"we\\\"ird\\\\name\\nhere:1\",kind=\"lan\"}"));
    EXPECT_EQ(promtoolComplaints(session.metrics.text()), QString());
}

TEST(PingMetrics, CountsEveryOutcomeAndTimesAnsweredProbesInAHistogram) {
    PingMetrics metrics(QStringLiteral("fd00::1"), 443, PingMethod::tcpConnect);
    const QString fresh = QString::fromUtf8(metrics.text());
    EXPECT_TRUE(
        fresh.contains("tarvik_ping_probes_sent_total{target=\"[fd00::1]:443\",kind=\"ping\","
                       "method=\"tcp\"} 0\n"));
    EXPECT_FALSE(fresh.contains("rtt"));         // nothing timed yet
    EXPECT_FALSE(fresh.contains("loss_ratio"));  // nor answered or lost
    const struct {
        PingOutcome outcome;
        std::optional<double> rttMs;
    } attempts[] = {{PingOutcome::connected, 0.08},
                    {PingOutcome::connected, 0.3},
                    {PingOutcome::refused, 12},
                    {PingOutcome::timeout, std::nullopt},
                    {PingOutcome::dnsFailure, std::nullopt},
                    {PingOutcome::connected, 2500}};
    PingSnapshot snapshot;
    int seq = 0;
    for (const auto& a : attempts) {
        snapshot.summary.lossPercent = 25;
        metrics.add(PingSample{.seq = ++seq, .outcome = a.outcome, .rttMs = a.rttMs}, snapshot);
    }
    const QString text = QString::fromUtf8(metrics.text());
    const QString labels = QStringLiteral("{target=\"[fd00::1]:443\",kind=\"ping\",method=\"tcp\"");
    const QStringList expected = {
        "tarvik_ping_probes_sent_total" + labels + "} 5",
        "tarvik_ping_probes_answered_total" + labels + "} 4",
        "tarvik_ping_probes_lost_total" + labels + "} 1",
        "tarvik_ping_probes_unsent_total" + labels + "} 1",
        "tarvik_ping_window_loss_ratio" + labels + "} 0.25",
        "tarvik_ping_rtt_seconds_bucket" + labels + ",le=\"0.0001\"} 1",
        "tarvik_ping_rtt_seconds_bucket" + labels + ",le=\"0.0005\"} 2",
        "tarvik_ping_rtt_seconds_bucket" + labels + ",le=\"0.025\"} 3",
        "tarvik_ping_rtt_seconds_bucket" + labels + ",le=\"2\"} 3",
        "tarvik_ping_rtt_seconds_bucket" + labels + ",le=\"+Inf\"} 4",
        "tarvik_ping_rtt_seconds_count" + labels + "} 4",
    };
    for (const QString& line : expected) {
        EXPECT_TRUE(text.contains(line + u'\n')) << line.toStdString() << "\n"
                                                 << text.toStdString();
    }
    EXPECT_TRUE(text.contains("tarvik_ping_rtt_seconds_sum" + labels + "} 2.51238\n"));
    EXPECT_TRUE(text.contains("Round-trip time of the TCP handshake"));
    EXPECT_EQ(promtoolComplaints(metrics.text()), QString());
}

// Several hosts: each family once, a series per host, labelled with its target and method.
TEST(PingMetrics, SeveralHostsShareEachFamilyWithASeriesEach) {
    PingMetrics echo(QStringLiteral("10.0.0.1"), 443, PingMethod::icmpEcho);
    PingMetrics connect(QStringLiteral("10.0.0.2"), 22, PingMethod::tcpConnect);
    PingSnapshot snapshot;
    snapshot.summary.lossPercent = 0;
    echo.add(PingSample{.seq = 1, .outcome = PingOutcome::echoReply, .rttMs = 0.4}, snapshot);
    connect.add(PingSample{.seq = 1, .outcome = PingOutcome::refused, .rttMs = 1.2}, snapshot);
    const QByteArray bytes = PingMetrics::text({&echo, &connect});
    const QString text = QString::fromUtf8(bytes);
    EXPECT_EQ(text.count("# HELP tarvik_ping_probes_sent_total "), 1) << text.toStdString();
    EXPECT_TRUE(
        text.contains("tarvik_ping_probes_sent_total{target=\"10.0.0.1\",kind=\"ping\","
                      "method=\"icmp\"} 1\n"));
    EXPECT_TRUE(
        text.contains("tarvik_ping_probes_sent_total{target=\"10.0.0.2:22\",kind=\"ping\","
                      "method=\"tcp\"} 1\n"));
    EXPECT_EQ(text.count("_count{"), 2);
    EXPECT_EQ(promtoolComplaints(bytes), QString());
}

// An echo has no port, and its help texts speak of echoes: an "unreachable" answer is loss.
TEST(PingMetrics, IcmpSeriesNameTheMethodAndNoPort) {
    PingMetrics metrics(QStringLiteral("10.0.0.1"), 443, PingMethod::icmpEcho);
    PingSnapshot snapshot;
    snapshot.summary.lossPercent = 50;
    metrics.add(PingSample{.seq = 1, .outcome = PingOutcome::echoReply, .rttMs = 0.4}, snapshot);
    metrics.add(PingSample{.seq = 2, .outcome = PingOutcome::hostUnreachable}, snapshot);
    const QString text = QString::fromUtf8(metrics.text());
    const QString labels = QStringLiteral("{target=\"10.0.0.1\",kind=\"ping\",method=\"icmp\"");
    for (const QString& line : {"tarvik_ping_probes_sent_total" + labels + "} 2",
                                "tarvik_ping_probes_lost_total" + labels + "} 1",
                                "tarvik_ping_probes_unsent_total" + labels + "} 0"}) {
        EXPECT_TRUE(text.contains(line + u'\n')) << line.toStdString() << "\n"
                                                 << text.toStdString();
    }
    EXPECT_FALSE(text.contains("443"));
    EXPECT_FALSE(text.contains("TCP")) << text.toStdString();
    EXPECT_TRUE(
        text.contains("# HELP tarvik_ping_rtt_seconds Round-trip time of answered ICMP "
                      "echo requests"));
    EXPECT_EQ(promtoolComplaints(metrics.text()), QString());
}

TEST(MetricsEndpointAddress, APortAloneIsLoopbackAndALanAddressOnlyWhenGiven) {
    const struct {
        const char* given;
        const char* host;  // empty: a usage error
        quint16 port;
    } cases[] = {
        {"9464", "127.0.0.1", 9464},
        {"0.0.0.0:9464", "0.0.0.0", 9464},
        {"192.168.1.5:80", "192.168.1.5", 80},
        {"[::1]:9464", "::1", 9464},
        {"", "", 0},
        {"0", "", 0},
        {"70000", "", 0},
        {"host.lan:9464", "", 0},
        {"::1:9464", "", 0},
        {"1.2.3:9464", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        if (*c.host == '\0') {
            EXPECT_THROW(MetricsEndpoint::parseAddress(QString::fromLatin1(c.given)), UsageError);
            continue;
        }
        const MetricsEndpoint::Address address =
            MetricsEndpoint::parseAddress(QString::fromLatin1(c.given));
        EXPECT_EQ(address.host, QHostAddress(QString::fromLatin1(c.host)));
        EXPECT_EQ(address.port, c.port);
    }
}

class MetricsEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = endpoint.start({QHostAddress::LocalHost, testing::closedPort()});
        endpoint.publish("# HELP x_total X.\n# TYPE x_total counter\nx_total 1\n");
    }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    MetricsEndpoint endpoint;
    quint16 port = 0;
};

TEST_F(MetricsEndpointTest, ServesTheLatestTextAndRefusesOtherPathsAndMethods) {
    testing::HttpResult scrape = testing::httpRequest(url("/metrics"));
    EXPECT_EQ(scrape.status, 200) << scrape.error;
    EXPECT_EQ(scrape.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(scrape.body, "# HELP x_total X.\n# TYPE x_total counter\nx_total 1\n");
    endpoint.publish("x_total 2\n");
    EXPECT_EQ(testing::httpRequest(url("/metrics")).body, "x_total 2\n");

    const struct {
        const char* method;
        const char* path;
        long status;
    } refused[] = {{"GET", "/", 404},           {"GET", "/metrics/x", 404},
                   {"GET", "/api/info", 404},   {"POST", "/metrics", 405},
                   {"DELETE", "/metrics", 405}, {"PUT", "/other", 404}};
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        const testing::HttpResult answer =
            testing::httpRequest(url(r.path), testing::RequestOptions{.method = r.method});
        EXPECT_EQ(answer.status, r.status) << answer.error;
        if (r.status == 405) {
            EXPECT_EQ(answer.header("allow"), "GET, HEAD");
        }
    }

    // HEAD answers what GET would, without the body.
    testing::RawConnection head(port);
    head.send("HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const QByteArray answer = head.receiveAll(5s);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("content-length: 10\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("\r\n\r\n")) << answer.toStdString();
}

QByteArray loopbackAddress(int last) {
    return QByteArrayLiteral("127.0.0.") + QByteArray::number(last);
}

// Sockets left open, as a careless or hostile host leaves them, cannot keep a scraper out: the
// one idle the longest makes room, one address holds at most four, and idle ones are closed.
TEST_F(MetricsEndpointTest, SocketsLeftOpenCannotShutAScraperOut) {
    std::vector<std::unique_ptr<testing::RawConnection>> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(
            std::make_unique<testing::RawConnection>(port, loopbackAddress(2 + i % 8).constData()));
    }
    std::this_thread::sleep_for(200ms);  // accepted on the endpoint's thread meanwhile
    for (int scrape = 0; scrape < 5; ++scrape) {
        const testing::HttpResult answer = testing::httpRequest(url("/metrics"));
        EXPECT_EQ(answer.status, 200) << scrape << ": " << answer.error;
    }
    EXPECT_TRUE(idle[0]->waitClosed(1s));  // the oldest made room

    // A fifth socket from one address takes the place of that address's oldest.
    std::vector<std::unique_ptr<testing::RawConnection>> greedy;
    for (int i = 0; i < 5; ++i) {
        greedy.push_back(std::make_unique<testing::RawConnection>(port, "127.0.0.20"));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(greedy[0]->waitClosed(1s));
    EXPECT_FALSE(greedy[4]->waitClosed(100ms));

    // Idle sockets are closed after a few seconds.
    EXPECT_TRUE(greedy[4]->waitClosed(7s));
}

TEST(MetricsEndpoint, AnyIpv6AddressTakesIpv4ClientsToo) {
    MetricsEndpoint endpoint;
    const quint16 port = endpoint.start(
        MetricsEndpoint::parseAddress(QStringLiteral("[::]:%1").arg(testing::closedPort())));
    endpoint.publish("x_total 1\n");
    for (const std::string host : {"127.0.0.1", "[::1]"}) {
        const testing::HttpResult answer =
            testing::httpRequest("http://" + host + ":" + std::to_string(port) + "/metrics");
        EXPECT_EQ(answer.status, 200) << host << ": " << answer.error;
        EXPECT_EQ(answer.body, "x_total 1\n") << host;
    }
}

TEST_F(MetricsEndpointTest, AnEndlessHeadIsCutAndAStalledClientHoldsUpNoScrape) {
    testing::RawConnection stalled(port);
    ASSERT_TRUE(stalled.send("GET /metrics HTTP/1.1\r\nHost: x\r\n"));  // and nothing more

    testing::RawConnection endless(port);
    endless.send("GET /metrics HTTP/1.1\r\nX-Filler: ");
    const QByteArray filler(4096, 'a');
    for (int k = 0; k < 8 && endless.send(filler); ++k) {
    }
    const QByteArray answer = endless.receiveAll(5s);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 431")) << answer.left(80).toStdString();
    EXPECT_TRUE(endless.waitClosed(5s));

    EXPECT_EQ(testing::httpRequest(url("/metrics")).status, 200);
    EXPECT_FALSE(stalled.waitClosed(100ms));  // still waiting for its head, harmlessly
}

TEST(CliPingMetrics, ARunningPingServesItsCountsAndTimesForPrometheus) {
    // Nothing listens on this loopback port: every probe is refused, that is answered.
    const quint16 metricsPort = testing::closedPort();
    QProcess cli;
    testing::startCli(cli, {"ping", QStringLiteral("127.0.0.1:%1").arg(testing::closedPort()),
                            "--count", "30", "--metrics", QString::number(metricsPort)});
    QByteArray output;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            output += cli.readAllStandardOutput();
            return output.contains("seq=2 ");
        },
        10s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    const testing::HttpResult scrape =
        testing::httpRequest("http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics");
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(5000));
    ASSERT_EQ(scrape.status, 200) << scrape.error;
    const QString text = QString::fromUtf8(scrape.body);
    EXPECT_TRUE(text.contains("tarvik_ping_probes_lost_total{target=\"127.0.0.1:"));
    EXPECT_TRUE(text.contains("tarvik_ping_rtt_seconds_bucket{")) << text.toStdString();
    EXPECT_TRUE(text.contains(",le=\"+Inf\"}")) << text.toStdString();
    EXPECT_EQ(promtoolComplaints(scrape.body), QString());
}

// Sixteen sockets from eight loopback addresses that keep coming back: half stay silent, half
// ask for the metrics every few seconds and never read the answers. Each reconnects a moment
// after the endpoint closes it.
class HostileSockets {
public:
    explicit HostileSockets(quint16 port) : _port(port) {
        _thread = std::thread([this] { _run(); });
    }
    ~HostileSockets() {
        _stop = true;
        _thread.join();
        for (const Slot& slot : _slots) {
            if (slot.fd >= 0) {
                ::close(slot.fd);
            }
        }
    }
    int connects() const { return _connects; }

private:
    struct Slot {
        int fd = -1;
        std::chrono::steady_clock::time_point next;  // of a reconnect or a request
    };

    void _run() {
        while (!_stop) {
            const auto now = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < _slots.size(); ++i) {
                Slot& slot = _slots[i];
                if (slot.fd < 0) {
                    if (now >= slot.next) {
                        slot.fd = _connect(static_cast<int>(2 + i % 8));
                        slot.next = now + 3s;
                    }
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(slot.fd);
                    slot = Slot{-1, now + 300ms};
                } else if (i % 2 == 1 && now >= slot.next) {
                    const char request[] = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
                    ::send(slot.fd, request, sizeof request - 1, MSG_NOSIGNAL);
                    slot.next = now + 3s;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    int _connect(int lastOctet) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7f000000u | static_cast<quint32>(lastOctet));
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(_port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(fd);
            return -1;
        }
        ++_connects;
        return fd;
    }

    const quint16 _port;
    std::array<Slot, 16> _slots{};
    std::atomic<bool> _stop{false};
    std::atomic<int> _connects{0};
    std::thread _thread;
};

// Answers Prometheus' value for an instant query, or an empty text.
QString prometheusValue(quint16 webPort, const std::string& query) {
    const testing::HttpResult answer = testing::httpRequest(
        "http://127.0.0.1:" + std::to_string(webPort) + "/api/v1/query?query=" + query);
    const QJsonArray result =
        QJsonDocument::fromJson(answer.body).object()["data"].toObject()["result"].toArray();
    if (result.isEmpty()) {
        return QString();
    }
    return result[0].toObject()["value"].toArray()[1].toString();
}

// A real Prometheus scraping a real `tarvik-cli ping` while hostile sockets keep coming at the
// endpoint: every scrape succeeds.
TEST(CliPingMetrics, PrometheusReadsUpThroughSixteenHostileSockets) {
    const quint16 metricsPort = testing::closedPort();
    QProcess cli;
    testing::startCli(cli, {"ping", QStringLiteral("127.0.0.1:%1").arg(testing::closedPort()),
                            "--count", "100", "--metrics", QString::number(metricsPort)});
    QByteArray output;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            output += cli.readAllStandardOutput();
            return output.contains("seq=1 ");
        },
        10s))
        << output.toStdString() << cli.readAllStandardError().toStdString();
    HostileSockets hostile(metricsPort);
    std::this_thread::sleep_for(500ms);

    QTemporaryDir dir;
    QFile config(dir.filePath("prometheus.yml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\n"
                                "scrape_configs:\n  - job_name: tarvik\n    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(metricsPort)
                     .toUtf8());
    config.close();
    const quint16 webPort = testing::closedPort();
    QProcess prometheus;
    prometheus.start(
        QStringLiteral("prometheus"),
        {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + dir.filePath("data"),
         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(webPort), "--log.level=error"});
    ASSERT_TRUE(prometheus.waitForStarted(5000)) << "prometheus (Debian package prometheus)";
    const std::string ready = "http://127.0.0.1:" + std::to_string(webPort) + "/-/ready";
    ASSERT_TRUE(testing::waitUntil([&] { return testing::httpRequest(ready).status == 200; }, 30s))
        << prometheus.readAllStandardError().toStdString();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return prometheusValue(webPort, "count_over_time(up%5B5m%5D)").toInt() >= 8; }, 30s));
    // One query, so that a scrape between two queries cannot make them disagree.
    const QString failed =
        prometheusValue(webPort, "count_over_time(up%5B5m%5D)%20-%20sum_over_time(up%5B5m%5D)");
    EXPECT_EQ(failed, "0") << "scrapes that failed";
    EXPECT_EQ(prometheusValue(webPort, "min_over_time(up%5B5m%5D)"), "1");
    EXPECT_GT(hostile.connects(), 16);  // the hostile sockets were closed and came back
    EXPECT_EQ(prometheusValue(webPort, "tarvik_ping_probes_sent_total").isEmpty(), false);

    prometheus.terminate();
    prometheus.waitForFinished(10000);
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(5000));
}

TEST(MetricsEndpoint, APortInUseIsAnErrorThatNamesIt) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    MetricsEndpoint endpoint;
    try {
        endpoint.start({QHostAddress::LocalHost, taken.serverPort()});
        FAIL() << "started on a taken port";
    } catch (const StateError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what())
                        .startsWith(QStringLiteral("cannot serve metrics on 127.0.0.1:%1: ")
                                        .arg(taken.serverPort())))
            << error.what();
    }
}

}  // namespace
}  // namespace tarvik
