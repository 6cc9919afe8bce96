#pragma once

#include "ping/ping_outage.h"
#include "ping/ping_sample.h"

#include <QList>

#include <chrono>

namespace tarvik {

// Finds the outages of a session in its samples, taken in the order they were sent: `threshold`
// attempts in a row without an answer of any kind begin one (dated from the first of them); the
// next answer ends it (dated when that answer came back).
class OutageTracker {
public:
    explicit OutageTracker(int threshold);

    void add(const PingSample& sample);

    const QList<PingOutage>& outages() const { return _outages; }
    bool inOutage() const { return !_outages.isEmpty() && !_outages.last().isOver(); }

private:
    int _threshold;
    QList<PingOutage> _outages;
    int _runLength = 0;  // unanswered attempts in a row so far
    int _runFirstSeq = 0;
    std::chrono::milliseconds _runBegan{0};
};

}  // namespace tarvik
