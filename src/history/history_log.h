#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of history/ ("tarvik.history"): one category per folder, so that
// QT_LOGGING_RULES can quieten or single out one part of the program.
Q_DECLARE_LOGGING_CATEGORY(historyLog)

}  // namespace tarvik
