// Two people testing one server at once: two real clients from two addresses of a namespace of
// the test's own, started together against one real `serve`. The server holds itself for the
// first; the second is turned away at once and says so in words, on the terminal or in --json,
// while the first finishes its test.

#include "support/cli_namespace.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

const QString kBusy =
    QStringLiteral("The server is busy testing another device. Try again in a minute.");

QJsonObject lastJsonLine(const QByteArray& output) {
    return QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
}

TEST(BusyServerTest, TheSecondOfTwoClientsStartedTogetherIsToldTheServerIsBusy) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace";
    }
    const testing::CliNamespace ns(QStringLiteral("tvk-busy"));
    ASSERT_TRUE(ns.ok());
    // A second address, so that the two clients reach the server from two addresses.
    ASSERT_TRUE(ns.addAddress(QStringLiteral("10.99.0.2/32")));
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());

    QProcess serve;
    testing::startInNamespace(serve, ns, homes.filePath("server"), {"serve", "--json"});
    QByteArray served;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            served += serve.readAllStandardOutput();
            return served.contains("\"serving\"");
        },
        20s))
        << serve.readAllStandardError().toStdString();
    const QString url = lastJsonLine(served)["urls"].toArray().first().toString();
    const QString port = url.section(':', -1);

    // One prints for a person, the other --json: whichever loses, both forms are seen over runs.
    QProcess text;
    QProcess json;
    testing::startInNamespace(text, ns, homes.filePath("text"), {"test", "127.0.0.1:" + port});
    testing::startInNamespace(json, ns, homes.filePath("json"),
                              {"test", "10.99.0.2:" + port, "--json"});
    ASSERT_TRUE(text.waitForFinished(90'000));
    ASSERT_TRUE(json.waitForFinished(90'000));
    serve.terminate();
    EXPECT_TRUE(serve.waitForFinished(10'000));

    const QByteArray textOut = text.readAllStandardOutput();
    const QByteArray textErr = text.readAllStandardError();
    const QJsonObject jsonOut = lastJsonLine(json.readAllStandardOutput());
    const bool textLost = text.exitCode() != 0;
    ASSERT_NE(textLost, json.exitCode() != 0) << "exactly one of the two is turned away\n"
                                              << textOut.toStdString() << textErr.toStdString()
                                              << QJsonDocument(jsonOut).toJson().toStdString();
    if (textLost) {
        EXPECT_EQ(text.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(textErr).trimmed(),
                  QStringLiteral("Test failed during download: ") + kBusy);
        EXPECT_FALSE(textOut.contains("Download  ")) << "no figure from a refused download";
        EXPECT_EQ(jsonOut["phase"].toString(), "done");
        EXPECT_GT(jsonOut["dl_mbps"].toDouble(), 0);
        EXPECT_GT(jsonOut["ul_mbps"].toDouble(), 0);
        // The goodput beside each estimate: the payload rate, 1.04 times smaller.
        EXPECT_NEAR(jsonOut["dl_goodput_mbps"].toDouble() * 1.04, jsonOut["dl_mbps"].toDouble(),
                    jsonOut["dl_mbps"].toDouble() * 1e-6);
        EXPECT_NEAR(jsonOut["ul_goodput_mbps"].toDouble() * 1.04, jsonOut["ul_mbps"].toDouble(),
                    jsonOut["ul_mbps"].toDouble() * 1e-6);
    } else {
        EXPECT_EQ(json.exitCode(), 1);
        EXPECT_EQ(jsonOut["phase"].toString(), "error");
        EXPECT_EQ(jsonOut["failed_phase"].toString(), "download");
        EXPECT_EQ(jsonOut["message"].toString(), kBusy);
        // The failure's own text stays in "error".
        EXPECT_EQ(jsonOut["error"].toString(), "Exception: download returned HTTP 409");
        EXPECT_TRUE(jsonOut["dl_mbps"].isNull());
        EXPECT_TRUE(jsonOut["dl_goodput_mbps"].isNull());
        EXPECT_EQ(text.exitCode(), 0) << textErr.toStdString();
        EXPECT_TRUE(textOut.contains("Upload  ")) << textOut.toStdString();
    }
}

}  // namespace
}  // namespace tarvik
