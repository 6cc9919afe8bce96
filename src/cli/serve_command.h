#pragma once

#include <QStringList>

namespace tarvik {

// `tarvik-cli serve [--name NAME]`: runs a test server until SIGINT or SIGTERM.
// Answers the process exit status.
int runServeCommand(const QStringList& arguments);

}  // namespace tarvik
