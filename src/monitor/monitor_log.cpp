#include "monitor/monitor_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(monitorLog, "tarvik.monitor")

}  // namespace tarvik
