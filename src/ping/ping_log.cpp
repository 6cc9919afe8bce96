#include "ping/ping_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(pingLog, "tarvik.ping")

}  // namespace tarvik
