#pragma once

#include <QStringList>

namespace tarvik {

// `tarvik-cli test URL [--json]`: runs one LAN speed test against a server. Answers the process
// exit status: 0 done, 1 failed or cancelled, 2 usage error.
int runTestCommand(const QStringList& arguments);

}  // namespace tarvik
