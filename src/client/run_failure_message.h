#pragma once

#include "client/test_progress.h"

#include <QString>

#include <optional>

namespace tarvik {

// What a person reads for a LAN run that ended with an error event. A server that answered 409
// is busy with another device's test; a server that stopped answering during a phase (nothing
// moved, cut off, or refused after the pings) is said to have done so, with what to check;
// anything else gets the LAN test's sentence for its kind, or its own text. `error` itself stays
// as the runner wrote it, for the log and the command line's --json.
QString lanRunFailureMessage(const QString& error, std::optional<TestPhase> failedPhase);

// The sentence for a server that refused the test because it is testing another device.
QString serverBusyMessage();

}  // namespace tarvik
