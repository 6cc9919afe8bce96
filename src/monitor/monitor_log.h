#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of monitor/ ("tarvik.monitor").
Q_DECLARE_LOGGING_CATEGORY(monitorLog)

}  // namespace tarvik
