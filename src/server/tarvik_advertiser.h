#pragma once

#include "platform/mdns.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvik {

// Announces a running test server as "_tarvik._tcp" with TXT name, model and version. Concurrent
// starts share one registration; a stop waits for a start in flight and then unregisters it.
class TarvikAdvertiser : public QObject {
    Q_OBJECT
public:
    using RegisterFn =
        std::function<QCoro::Task<std::unique_ptr<MdnsRegistration>>(MdnsServiceInfo)>;

    explicit TarvikAdvertiser(RegisterFn registerFn, QObject* parent = nullptr);
    ~TarvikAdvertiser() override;

    static MdnsServiceInfo buildService(const QString& deviceName, quint16 port,
                                        const std::optional<QString>& deviceId = std::nullopt);

    // Registers unless already advertising (name and port are then not compared).
    QCoro::Task<> start(QString deviceName, quint16 port,
                        std::optional<QString> deviceId = std::nullopt);
    QCoro::Task<> stop();
    bool advertising() const { return _registration != nullptr; }
    // The name the network knows the server by (the daemon may have renamed it on a clash);
    // empty while not advertising.
    QString announcedName() const;

signals:
    void startSettled();

private:
    RegisterFn _register;
    std::unique_ptr<MdnsRegistration> _registration;
    bool _starting = false;
    std::exception_ptr _startError;
};

// Why a server could not be announced, in a person's words, from the failure its start threw:
// "avahi-daemon is not running on this machine", or the mDNS layer's own reason.
QString advertiseFailureReason(const QString& failure);

}  // namespace tarvik
