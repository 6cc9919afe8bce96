#include "history/history_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(historyLog, "tarvik.history")

}  // namespace tarvik
