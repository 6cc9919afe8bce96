#include "client/client_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(clientLog, "tarvik.client")

}  // namespace tarvik
