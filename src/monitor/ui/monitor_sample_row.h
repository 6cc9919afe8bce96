#pragma once

#include "monitor/monitor_types.h"

#include <QDateTime>
#include <QWidget>

namespace tarvik {

// One run of a session: a check and its figures on one line, or a warning and the whole reason
// it failed, wrapped; at the right, how long ago it started.
class MonitorSampleRow : public QWidget {
    Q_OBJECT
public:
    MonitorSampleRow(const MonitorSample& sample, const QDateTime& now, QWidget* parent = nullptr);

    // "412.7 / 356.2 Mbps · 1.4 ms", or "Couldn't complete — " and the reason.
    static QString describe(const MonitorSample& sample);
};

}  // namespace tarvik
