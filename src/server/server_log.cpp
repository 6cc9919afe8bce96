#include "server/server_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(serverLog, "tarvik.server")

}  // namespace tarvik
