#include "platform/linux/linux_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(linuxLog, "tarvik.platform.linux")

}  // namespace tarvik
