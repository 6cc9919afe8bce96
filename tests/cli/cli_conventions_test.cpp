// What every tarvik-cli command shares: help, version, usage errors and their exit statuses.

#include "core/app_version.h"
#include "support/cli_process.h"
#include "support/http_test_client.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

struct Finished {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Finished runCli(const QStringList& arguments, const QString& program = TARVIK_CLI_PATH) {
    QProcess process;
    testing::startCli(process, arguments, program);
    EXPECT_TRUE(process.waitForFinished(10000)) << arguments.join(' ').toStdString();
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(CliConventions, HelpInEveryFormGoesToStdoutWithStatusZero) {
    const struct {
        QStringList arguments;
        const char* mentions;
    } cases[] = {
        {{"--help"}, "Commands:"},
        {{"-h"}, "Commands:"},
        {{"help"}, "Commands:"},
        {{"help", "test"}, "Usage: tarvik-cli test SERVER [--json]"},
        {{"test", "--help"}, "Usage: tarvik-cli test SERVER [--json]"},
        {{"serve", "-h"}, "Usage: tarvik-cli serve [--name NAME] [--json]"},
        {{"discover", "--timeout", "1", "--help"}, "Usage: tarvik-cli discover"},
    };
    for (const auto& c : cases) {
        const Finished run = runCli(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_TRUE(run.out.contains(c.mentions)) << what << "\n" << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << what;
    }
}

TEST(CliConventions, BothProgramsPrintTheirVersion) {
    const Finished cli = runCli({"--version"});
    EXPECT_EQ(cli.status, 0);
    EXPECT_EQ(cli.out, "tarvik-cli " + QByteArray(kAppVersion) + "\n");
    // The window's program answers without opening a window or needing a display.
    const Finished window = runCli({"--version"}, TARVIK_PATH);
    EXPECT_EQ(window.status, 0);
    EXPECT_EQ(window.out, "tarvik " + QByteArray(kAppVersion) + "\n");
}

TEST(CliConventions, UnknownCommandsAndOptionsAreNamedOnStderrWithStatusTwo) {
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{"bogus"}, "unknown command 'bogus'"},
        {{"help", "bogus"}, "no help for 'bogus'"},
        {{"test", "--bogus", "http://127.0.0.1:1"}, "unknown option '--bogus'"},
        {{"discover", "--timeout"}, "option '--timeout' needs a value"},
        {{"discover", "--timeout", "soon"}, "--timeout takes seconds"},
        {{"serve", "extra"}, "unexpected argument 'extra'"},
        {{"test", "-"}, "unknown option '-'"},
        // An option's value is never taken for a request for help.
        {{"discover", "--timeout", "-h"}, "--timeout takes seconds"},
        // A control character typed or pasted is shown, not sent to the terminal.
        {{"test", "--\x1b[2J"}, "unknown option '--\\x1b[2J'"},
    };
    for (const auto& c : cases) {
        const Finished run = runCli(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.status, 2) << what;
        EXPECT_TRUE(run.err.contains(c.says)) << what << "\n" << run.err.toStdString();
        EXPECT_FALSE(run.err.contains('\x1b')) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what;
    }
}

// The commands that run until stopped end alike on Ctrl-C, SIGTERM and SIGHUP (a closed
// terminal, a service manager): with their summary and the same status, never as a death by a
// signal. A finite command stopped by one exits 128 + the signal.
TEST(CliConventions, SighupEndsEveryCommandAsSigtermDoes) {
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(testing::closedPort());
    QTcpServer silent;  // takes connections and never answers: a test waits on it
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString silentServer = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    const struct {
        QStringList arguments;
        const char* started;        // printed once it runs; none: once it has reached `silent`
        const char* summary;        // printed when stopped
        std::optional<int> status;  // none: 128 + the signal
    } cases[] = {
        {{"serve"}, "Serving on", "Stopped after ", 0},
        {{"monitor", nobody, "--every", "1h"}, "Monitoring ", "monitoring: ", 0},
        {{"ping", nobody, "--tcp"}, "seq=1 ", "--- 127.0.0.1 port", 0},
        {{"test", silentServer}, nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString() + ", signal " +
                         std::to_string(signal));
            QProcess process;
            testing::startCli(process, c.arguments);
            QByteArray out;
            ASSERT_TRUE(testing::waitUntil(
                [&] {
                    out += process.readAllStandardOutput();
                    if (c.started == nullptr) {
                        return silent.hasPendingConnections();
                    }
                    return out.contains(c.started);
                },
                10s))
                << out.toStdString() << process.readAllStandardError().toStdString();
            while (QTcpSocket* connection = silent.nextPendingConnection()) {
                connection->deleteLater();  // closed once the process is gone
            }
            ::kill(static_cast<pid_t>(process.processId()), signal);
            ASSERT_TRUE(process.waitForFinished(10000));
            out += process.readAllStandardOutput();
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), c.status.value_or(128 + signal))
                << process.readAllStandardError().toStdString();
            EXPECT_TRUE(out.contains(c.summary)) << out.toStdString();
        }
    }
}

}  // namespace
}  // namespace tarvik
