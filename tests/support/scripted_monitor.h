#pragma once

#include "monitor/monitor_controller.h"
#include "monitor/monitor_types.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>

namespace tarvik::testing {

// A monitoring session on a script instead of real tests and real time: each run answers the
// next queued sample (figures or an error; the scheduler stamps the time); with the queue empty
// a run holds until a sample is queued or the session is stopped. The wait between runs takes no
// real time: it moves the fake clock on by the interval. Sessions share the script, so it outlives
// any of them.
class ScriptedMonitor {
public:
    ScriptedMonitor();

    static MonitorSample measured(double downloadMbps, double uploadMbps, double pingMs = 1.4);
    static MonitorSample failed(const QString& error);

    // The controller's options: engines from this script, time from its clock.
    MonitorControllerOptions options() const;
    // The fake wall clock, for the screen under test to read as well.
    std::function<QDateTime()> clock() const;
    QDateTime now() const { return _state->now; }

    // Runs still to answer, in order.
    QList<MonitorSample>& queue() { return _state->queue; }
    int enginesMade() const { return _state->engines; }
    // Engines made with an internet consent.
    int enginesWithConsent() const { return _state->withConsent; }
    int runsStarted() const { return _state->runs; }
    // What the latest run was asked to test.
    std::optional<MonitorTarget> lastTarget() const { return _state->lastTarget; }
    // Engines cancelled: sessions stopped.
    int cancels() const { return _state->cancels; }

    struct State {
        QDateTime now;
        QList<MonitorSample> queue;
        int engines = 0;
        int withConsent = 0;
        int runs = 0;
        int cancels = 0;
        std::optional<MonitorTarget> lastTarget;
    };

private:
    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace tarvik::testing
