#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of monitor/ ("tarvik.monitor"): one category per folder, so that
// QT_LOGGING_RULES can quieten or single out one part of the program.
Q_DECLARE_LOGGING_CATEGORY(monitorLog)

}  // namespace tarvik
