#pragma once

#include <QString>

#include <exception>

namespace tarvik {

// One plain-language sentence for a failure, so no screen shows a raw socket message.
QString friendlyErrorMessage(const std::exception& error);
QString friendlyErrorMessage(const std::exception_ptr& error);

}  // namespace tarvik
