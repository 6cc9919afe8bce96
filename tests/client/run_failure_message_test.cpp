#include "client/run_failure_message.h"
#include "core/failure_wording.h"
#include "core/friendly_error.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

const QString kBusy =
    QStringLiteral("The server is busy testing another device. Try again in a minute.");

QString stopped(const char* phase) {
    return QStringLiteral(
               "The server stopped answering during the %1. Check that it is still running (its "
               "Start Server screen still open, or tarvik-cli serve still going) and that its "
               "device is awake and still on this network, then try again.")
        .arg(QLatin1String(phase));
}

// The runner's own texts as they reach the controller, and what a person reads for each.
TEST(LanRunFailureMessage, BusyAndGoneServersInWordsOtherTextsAsBefore) {
    const struct {
        const char* error;
        std::optional<TestPhase> phase;
        QString expected;
    } cases[] = {
        {"Exception: download returned HTTP 409", TestPhase::download, kBusy},
        {"Exception: upload returned HTTP 409", TestPhase::upload, kBusy},
        {"Exception: upload failed: Exception: upload returned HTTP 409", TestPhase::upload, kBusy},
        {"Exception: ping returned HTTP 409", TestPhase::ping, kBusy},
        {"TimeoutException: stalled", TestPhase::download, stopped("download")},
        {"TimeoutException: stalled", TestPhase::upload, stopped("upload")},
        {"SocketException: Connection refused (errno = 111)", TestPhase::download,
         stopped("download")},
        {"Connection reset by peer", TestPhase::ping, stopped("ping")},
        // A refused ping may be a server that never ran: nothing answered.
        {"SocketException: Connection refused (errno = 111)", TestPhase::ping,
         lanFailureSentences().nothingAnswered},
        {"Exception: upload failed: Connection reset by peer", TestPhase::upload,
         stopped("upload")},
        {"Operation timed out after 5000 ms", TestPhase::ping, stopped("ping")},
        // Not a server gone away: its kind's sentence, or the runner's own text.
        {"Connection failed: Network is unreachable", TestPhase::download,
         lanFailureSentences().notReachable},
        {"Exception: ping returned HTTP 500", TestPhase::ping,
         QStringLiteral("Exception: ping returned HTTP 500")},
        {"Exception: download returned HTTP 4090", TestPhase::download,
         QStringLiteral("Exception: download returned HTTP 4090")},
        // Before the run began (no phase): the LAN test's sentence for a refusal.
        {"Connection refused", std::nullopt, lanFailureSentences().nothingAnswered},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lanRunFailureMessage(QString::fromUtf8(c.error), c.phase), c.expected) << c.error;
    }
}

}  // namespace
}  // namespace tarvik
