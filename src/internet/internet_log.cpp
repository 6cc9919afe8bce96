#include "internet/internet_log.h"

namespace tarvik {

Q_LOGGING_CATEGORY(internetLog, "tarvik.internet")

}  // namespace tarvik
