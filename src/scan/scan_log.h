#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of scan/ ("tarvik.scan").
Q_DECLARE_LOGGING_CATEGORY(scanLog)

}  // namespace tarvik
