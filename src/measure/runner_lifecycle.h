#pragma once

#include <QCoroTask>
#include <QLoggingCategory>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

namespace tarvik {

// What every speed-test runner does around its measuring: one run at a time, a cancel that may
// come from any thread (and before the run it ends has begun, since a start queued to another
// thread cannot outrun its cancel), and the run's end, which spends the cancel. The runner keeps
// its signals, its phases and what it measures; this knows nothing of threads either.
class RunnerLifecycle {
public:
    // `owner` names the runner in the warning of one destroyed during a run.
    RunnerLifecycle(const char* owner, const QLoggingCategory& (*log)());
    ~RunnerLifecycle();
    RunnerLifecycle(const RunnerLifecycle&) = delete;
    RunnerLifecycle& operator=(const RunnerLifecycle&) = delete;

    // Starts `run` unless a run is on; answers whether it started.
    bool start(const std::function<QCoro::Task<>()>& run);
    // Safe from any thread.
    void cancel() { _cancelRequested = true; }
    bool cancelled() const { return _cancelRequested.load(); }
    bool running() const { return _running; }
    // The run's last step before its finished signal: a cancel is spent by the run it ended,
    // and the runner is free for the next run.
    void ended();

private:
    const char* const _owner;
    const QLoggingCategory& (*const _log)();
    std::atomic<bool> _cancelRequested{false};
    bool _running = false;
    std::optional<QCoro::Task<>> _task;
};

// The text of a failure a run caught, for its error event.
QString failureText(const std::exception_ptr& error);

}  // namespace tarvik
