#include "scan/scan_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(scanLog, "tarvik.scan")

}  // namespace tarvik
