#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of tools/ ("tarvik.tools").
Q_DECLARE_LOGGING_CATEGORY(toolsLog)

}  // namespace tarvik
