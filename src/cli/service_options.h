#pragma once

#include "app/tarvik_app.h"

#include <QString>

namespace tarvik {

// --service ORIGIN: "https://HOST[:PORT]" without a path; throws UsageError otherwise. Plain
// HTTP is refused: the internet test always talks to its service over verified TLS.
QString serviceOrigin(const QString& value);

// --cacert FILE: the absolute path of a readable file; throws UsageError otherwise.
QString certificateFile(const QString& value);

class CommandLine;

// The app options that --service and --cacert ask for; the defaults when neither is given.
TarvikApp::Options internetServiceOptions(const CommandLine& line);

}  // namespace tarvik
