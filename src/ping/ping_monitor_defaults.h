#pragma once

#include <QString>

namespace tarvik {

// The address the ping monitor suggests before the user types one: a public DNS resolver that
// answers from nearly everywhere.
inline QString pingMonitorDefaultHost() {
    return QStringLiteral("1.1.1.1");
}

}  // namespace tarvik
