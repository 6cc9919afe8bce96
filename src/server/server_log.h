#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of server/ ("tarvik.server"): one category per folder, so that
// QT_LOGGING_RULES can quieten or single out one part of the program.
Q_DECLARE_LOGGING_CATEGORY(serverLog)

}  // namespace tarvik
