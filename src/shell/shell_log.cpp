#include "shell/shell_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(shellLog, "tarvik.shell")

}  // namespace tarvik
