#pragma once

#include <QLoggingCategory>

namespace tarvik {

// The debug log of ping/ ("tarvik.ping").
Q_DECLARE_LOGGING_CATEGORY(pingLog)

}  // namespace tarvik
