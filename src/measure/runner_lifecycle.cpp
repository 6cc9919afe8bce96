#include "measure/runner_lifecycle.h"

namespace tarvik {

RunnerLifecycle::RunnerLifecycle(const char* owner, const QLoggingCategory& (*log)())
    : _owner(owner), _log(log) {}

RunnerLifecycle::~RunnerLifecycle() {
    if (_running) {
        qCWarning(_log).noquote()
            << QStringLiteral("%1: destroyed during a run").arg(QLatin1String(_owner));
    }
}

bool RunnerLifecycle::start(const std::function<QCoro::Task<>()>& run) {
    if (_running) {
        return false;
    }
    _running = true;
    _task.emplace(run());
    return true;
}

void RunnerLifecycle::ended() {
    _cancelRequested = false;
    _running = false;
}

QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace tarvik
