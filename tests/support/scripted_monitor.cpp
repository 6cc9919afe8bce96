#include "support/scripted_monitor.h"

#include "monitor/monitor_engine.h"

#include <QCoroTimer>

namespace tarvik::testing {

namespace {

// One engine's session: cancelled for good once stopped.
struct Session {
    bool cancelled = false;
};

constexpr std::chrono::milliseconds kPoll{5};

MonitorSample stoppedSample() {
    MonitorSample sample;
    sample.error = monitorStoppedMessage();
    return sample;
}

QCoro::Task<MonitorSample> scriptedRun(std::shared_ptr<ScriptedMonitor::State> state,
                                       std::shared_ptr<Session> session, MonitorTarget target) {
    if (session->cancelled) {
        co_return stoppedSample();
    }
    ++state->runs;
    state->lastTarget = std::move(target);
    // Answered from the event loop, as a real run would be; an empty script holds the run.
    do {
        co_await QCoro::sleepFor(state->queue.isEmpty() ? kPoll : std::chrono::milliseconds(0));
    } while (state->queue.isEmpty() && !session->cancelled);
    if (session->cancelled) {
        co_return stoppedSample();
    }
    co_return state->queue.takeFirst();
}

QCoro::Task<> scriptedDelay(std::shared_ptr<ScriptedMonitor::State> state,
                            std::chrono::milliseconds interval) {
    state->now = state->now.addMSecs(interval.count());
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

}  // namespace

ScriptedMonitor::ScriptedMonitor() {
    // A fixed morning, so the rows' relative times do not depend on when the test runs.
    _state->now = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
}

MonitorSample ScriptedMonitor::measured(double downloadMbps, double uploadMbps, double pingMs) {
    MonitorSample sample;
    sample.downloadMbps = downloadMbps;
    sample.uploadMbps = uploadMbps;
    sample.pingMs = pingMs;
    sample.jitterMs = 0.2;
    return sample;
}

MonitorSample ScriptedMonitor::failed(const QString& error) {
    MonitorSample sample;
    sample.error = error;
    return sample;
}

MonitorControllerOptions ScriptedMonitor::options() const {
    MonitorControllerOptions options;
    options.engineFactory = [state = _state](std::optional<InternetTestConsent> consent) {
        ++state->engines;
        state->withConsent += consent ? 1 : 0;
        auto session = std::make_shared<Session>();
        return MonitorEngine{.run =
                                 [state, session](MonitorTarget target) {
                                     return scriptedRun(state, session, std::move(target));
                                 },
                             .cancel =
                                 [state, session] {
                                     if (!session->cancelled) {
                                         session->cancelled = true;
                                         ++state->cancels;
                                     }
                                 }};
    };
    options.timing.clock = clock();
    options.timing.delay = [state = _state](std::chrono::milliseconds interval) {
        return scriptedDelay(state, interval);
    };
    return options;
}

std::function<QDateTime()> ScriptedMonitor::clock() const {
    return [state = _state] { return state->now; };
}

}  // namespace tarvik::testing
