#pragma once

#include "tools/scan_progress.h"

#include <QString>

namespace tarvik {

// The sentences that explain a scan's outcome, shared by the devices screen and tarvik-cli.
QString scanFailureTitle(ScanFailure failure);
QString scanFailureBody(ScanFailure failure);
QString partialBlockTitle();
QString partialBlockBody();

}  // namespace tarvik
