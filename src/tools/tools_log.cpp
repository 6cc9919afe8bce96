#include "tools/tools_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(toolsLog, "tarvik.tools")

}  // namespace tarvik
