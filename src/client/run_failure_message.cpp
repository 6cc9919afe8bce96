#include "client/run_failure_message.h"

#include "core/failure_wording.h"
#include "core/friendly_error.h"

#include <QRegularExpression>

namespace tarvik {

namespace {

// The runner's text for any request the server turned away as busy ("download returned HTTP
// 409", also behind "upload failed: ").
bool isBusyAnswer(const QString& error) {
    static const QRegularExpression busy(QStringLiteral("returned HTTP 409(?!\\d)"));
    return busy.match(error).hasMatch();
}

QString stoppedAnswering(TestPhase phase) {
    return QStringLiteral(
               "The server stopped answering during the %1. Check that it is still running (its "
               "Start Server screen still open, or tarvik-cli serve still going) and that its "
               "device is awake and still on this network, then try again.")
        .arg(testPhaseName(phase));
}

}  // namespace

QString serverBusyMessage() {
    return QStringLiteral("The server is busy testing another device. Try again in a minute.");
}

QString lanRunFailureMessage(const QString& error, std::optional<TestPhase> failedPhase) {
    if (isBusyAnswer(error)) {
        return serverBusyMessage();
    }
    if (!failedPhase) {
        return friendlyErrorMessage(error);
    }
    // Silence or a cut during a phase means the server went away during the run. A refusal
    // does too once pings were answered; a refused ping may be a server that never ran (the
    // monitor starts its runs without asking the server first).
    FailureSentences sentences = lanFailureSentences();
    const QString gone = stoppedAnswering(*failedPhase);
    sentences.stoppedResponding = gone;
    sentences.dropped = gone;
    if (*failedPhase != TestPhase::ping) {
        sentences.nothingAnswered = gone;
    }
    return wordFailureText(error, sentences).value_or(error);
}

}  // namespace tarvik
