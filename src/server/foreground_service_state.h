#pragma once

#include <QList>

namespace tarvik {

// Why the machine stays awake.
enum class ForegroundReason { server };

// What a change of reasons asks of the platform.
enum class ForegroundAction { none, start, update, stop };

// The set of active reasons, in the order they were acquired. The app root owns one.
class ForegroundServiceState {
public:
    ForegroundAction acquire(ForegroundReason reason);
    ForegroundAction release(ForegroundReason reason);
    bool isEmpty() const { return _reasons.isEmpty(); }

private:
    QList<ForegroundReason> _reasons;
};

}  // namespace tarvik
