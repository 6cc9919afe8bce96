#pragma once

#include <QString>

namespace tarvik {

// The operating system kept the probes on this device (the scan's and the ping monitor's).
QString localAccessBlockedBody();

}  // namespace tarvik
