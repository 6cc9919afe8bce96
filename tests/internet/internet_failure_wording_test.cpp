#include "internet/internet_failure_wording.h"

#include "core/failure_wording.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// What the runner and the platform say when a test fails, and what a person reads instead.
TEST(InternetFailureWording, PlatformTextBecomesASentenceAndTheRunnersOwnTextsStay) {
    const FailureSentences& said = internetFailureSentences();
    const struct {
        const char* error;
        QString expected;
    } cases[] = {
        // Offline: no name service, no route, no network.
        {"Failed host lookup: 'speed.example' Name or service not known errno = -2",
         said.nameLookup},
        {"Connection failed No route to host errno = 113", said.notReachable},
        {"Connection failed Network is unreachable errno = 101", said.notReachable},
        // The service too slow to answer.
        {"TimeoutException after 8000 ms: the request did not finish", said.stoppedResponding},
        {"Connection failed Connection timed out errno = 110", said.stoppedResponding},
        // Something in between that presents another certificate.
        {"Handshake error: SSL certificate problem: self-signed certificate",
         said.secureConnection},
        {"Connection failed Connection refused errno = 111", said.nothingAnswered},
        {"Read failed Connection reset by peer errno = 104", said.dropped},
        // The runner's prefix stays in front of the sentence for what followed it.
        {"upload failed: Connection failed No route to host errno = 113",
         QStringLiteral("upload failed: ") + said.notReachable},
        {"download failed: Read failed Connection reset by peer errno = 104",
         QStringLiteral("download failed: ") + said.dropped},
        // The runner's own texts are read as they are.
        {"stalled", "stalled"},
        {"latency probe returned HTTP 500", "latency probe returned HTTP 500"},
        {"upload failed: upload returned HTTP 403", "upload failed: upload returned HTTP 403"},
        {"download failed: the server answered but sent no data (a captive portal or proxy may "
         "be intercepting this connection)",
         "download failed: the server answered but sent no data (a captive portal or proxy may "
         "be intercepting this connection)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internetFailureMessage(QString::fromUtf8(c.error)), c.expected) << c.error;
    }
}

TEST(InternetFailureWording, EverySentenceNamesThisComputerNotThePlatformAndRewordsToItself) {
    const FailureSentences& said = internetFailureSentences();
    for (const QString& sentence :
         {said.nothingAnswered, said.stoppedResponding, said.notReachable, said.nameLookup,
          said.dropped, said.blocked, said.secureConnection, said.generic}) {
        EXPECT_FALSE(sentence.contains(QLatin1String("errno"))) << sentence.toStdString();
        EXPECT_FALSE(sentence.contains(QLatin1String("phone"), Qt::CaseInsensitive));
        // Shown text is worded again when read back (a stored reason): it must stay itself.
        EXPECT_EQ(internetFailureMessage(sentence), sentence) << sentence.toStdString();
    }
    EXPECT_TRUE(said.notReachable.contains(QLatin1String("Wi-Fi")));
    EXPECT_TRUE(said.notReachable.contains(QLatin1String("captive portal")));
    EXPECT_TRUE(said.notReachable.contains(QLatin1String("VPN")));
    EXPECT_TRUE(said.secureConnection.contains(QLatin1String("clock")));
}

}  // namespace
}  // namespace tarvik
