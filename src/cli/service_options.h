#pragma once

#include <QString>

namespace tarvik {

// --service ORIGIN: "https://HOST[:PORT]" without a path; throws UsageError otherwise. Plain
// HTTP is refused: the internet test always talks to its service over verified TLS.
QString serviceOrigin(const QString& value);

// --cacert FILE: the absolute path of a readable file; throws UsageError otherwise.
QString certificateFile(const QString& value);

}  // namespace tarvik
