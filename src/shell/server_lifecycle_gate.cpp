#include "shell/server_lifecycle_gate.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace tarvik {

ServerLifecycleGate::ServerLifecycleGate(QWidget* child, QObject* controller,
                                         StateSource serverState, QWidget* parent)
    : QWidget(parent), _stateSource(std::move(serverState)) {
    setObjectName(QStringLiteral("serverLifecycleGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);

    if (_stateSource) {
        _serverState = _stateSource();
    }
    // Both connections end with this widget, which is how the gate unsubscribes on removal.
    if (controller != nullptr) {
        connect(controller, SIGNAL(changed()), this, SLOT(_onControllerChanged()));
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &ServerLifecycleGate::_onApplicationStateChanged);
}

void ServerLifecycleGate::_onControllerChanged() {
    if (_stateSource) {
        _serverState = _stateSource();
    }
    _needsBackgroundKeeping();
}

void ServerLifecycleGate::_onApplicationStateChanged(Qt::ApplicationState state) {
    if (_needsBackgroundKeeping()) {
        _notifier->onApplicationStateChanged(state, _serverState);
    }
}

}  // namespace tarvik
