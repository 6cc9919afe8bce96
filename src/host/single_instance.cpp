#include "host/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tarvik {

SingleInstance::SingleInstance(QDBusConnection bus, std::chrono::milliseconds answerTimeout)
    : _bus(std::move(bus)), _answerTimeout(answerTimeout) {}

SingleInstance::~SingleInstance() {
    if (_owner) {
        _bus.unregisterObject(QLatin1String(kObjectPath));
        _bus.unregisterService(QLatin1String(kServiceName));
    }
}

SingleInstance::Role SingleInstance::claim() {
    if (!_bus.isConnected()) {
        return Role::alone;
    }
    // The object first, so that a start that sees the name taken can always call it.
    if (!_bus.registerObject(QLatin1String(kObjectPath), this,
                             QDBusConnection::ExportScriptableSlots)) {
        return Role::alone;
    }
    QDBusConnectionInterface* names = _bus.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = names->registerService(
        QLatin1String(kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        _owner = true;
        return Role::first;
    }
    _bus.unregisterObject(QLatin1String(kObjectPath));
    if (!reply.isValid()) {
        return Role::alone;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kServiceName), QLatin1String(kObjectPath),
                                       QLatin1String(kServiceName), QStringLiteral("Activate"));
    const QDBusMessage answer =
        _bus.call(call, QDBus::BlockWithGui, static_cast<int>(_answerTimeout.count()));
    // An owner that does not answer (hung, or ending just now) must not keep the user from
    // opening the app.
    return answer.type() == QDBusMessage::ReplyMessage ? Role::second : Role::alone;
}

void SingleInstance::Activate() {
    emit activationRequested();
}

}  // namespace tarvik
