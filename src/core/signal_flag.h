#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace tarvik {

// A one-shot flag a coroutine can wait on from its own thread. Connect a signal of an object on
// another thread to raise(): the wait then resumes on the waiting thread, which awaiting that
// object's signal directly would not do.
class SignalFlag : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void raise() {
        _raised = true;
        emit raised();
    }
    bool isRaised() const { return _raised; }

    QCoro::Task<> wait() {
        while (!_raised) {
            co_await qCoro(this, &SignalFlag::raised);
        }
    }

signals:
    void raised();

private:
    bool _raised = false;
};

}  // namespace tarvik
