#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of internet/ ("tarvik.internet"): one category per folder, so that
// QT_LOGGING_RULES can quieten or single out one part of the program.
Q_DECLARE_LOGGING_CATEGORY(internetLog)

}  // namespace tarvik
