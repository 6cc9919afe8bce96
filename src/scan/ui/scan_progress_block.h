#pragma once

#include "scan/scan_progress.h"

#include <QWidget>

#include <optional>

namespace tarvik {

// What a running scan is doing, in words, over a bar of the probes done so far.
class ScanProgressBlock : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgressBlock(const std::optional<ScanProgress>& progress,
                               QWidget* parent = nullptr);
};

}  // namespace tarvik
