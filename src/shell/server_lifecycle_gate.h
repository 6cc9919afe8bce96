#pragma once

#include "server/server_state.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace tarvik {

// Told when the application moves to the background or comes back.
class LifecycleNotifier {
public:
    virtual ~LifecycleNotifier() = default;
    virtual void onApplicationStateChanged(Qt::ApplicationState state, ServerState server) = 0;
};

// The desktop host keeps the test server running in the background, so nothing is done.
class NoopLifecycleNotifier : public LifecycleNotifier {
public:
    void onApplicationStateChanged(Qt::ApplicationState, ServerState) override {}
};

// Shows its child unchanged and watches application lifecycle changes and the server controller,
// for platforms that must keep a running server alive in the background. On the desktop the
// platform test answers no, so the gate has no visible effect.
class ServerLifecycleGate : public QWidget {
    Q_OBJECT
public:
    using PlatformTest = std::function<bool()>;
    using StateSource = std::function<ServerState()>;

    // `controller` emits changed() and `serverState` reads its state; both may be empty while
    // there is no controller to watch.
    ServerLifecycleGate(QWidget* child, QObject* controller, StateSource serverState,
                        QWidget* parent = nullptr);

    ServerState lastServerState() const { return _serverState; }

private slots:
    void _onControllerChanged();

private:
    void _onApplicationStateChanged(Qt::ApplicationState state);

    std::unique_ptr<LifecycleNotifier> _notifier = std::make_unique<NoopLifecycleNotifier>();
    PlatformTest _needsBackgroundKeeping = [] { return false; };
    StateSource _stateSource;
    ServerState _serverState = ServerState::idle;
};

}  // namespace tarvik
