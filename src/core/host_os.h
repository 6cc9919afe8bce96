#pragma once

#include <QString>

namespace tarvik {

// The host operating system's lower-case identifier ("linux"): the advertised model and the
// suffix of the default device name.
QString hostOsIdentifier();

}  // namespace tarvik
