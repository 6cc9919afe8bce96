#pragma once

#include <QString>

#include <exception>

namespace tarvik {

struct FailureSentences;

// The LAN test's sentences: they speak of "the other device" and the shared Wi-Fi. Used by both
// ends of the LAN test (a failed run, a failed server start).
const FailureSentences& lanFailureSentences();

// One plain-language sentence for a failure of the LAN test, so no screen shows a raw socket
// message (see wordFailure for how it is chosen).
QString friendlyErrorMessage(const std::exception& error);
QString friendlyErrorMessage(const std::exception_ptr& error);
// The same for a failure known only by its text (a runner's error event); the text itself when
// no sentence fits it.
QString friendlyErrorMessage(const QString& detail);

}  // namespace tarvik
