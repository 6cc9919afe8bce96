#pragma once

#include <QDBusConnection>
#include <QObject>

#include <chrono>

namespace tarvik {

// One window per user session. The first start owns a well-known name on the session bus and
// answers "Activate" there; a later start asks the owner to raise its window and ends, instead of
// opening a second app with a second test server. Without a session bus every start is alone.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarvik.Tarvik")

public:
    static constexpr const char* kServiceName = "org.tarvik.Tarvik";
    static constexpr const char* kObjectPath = "/org/tarvik/Tarvik";

    enum class Role {
        first,   // this start owns the name: open the window
        second,  // another start owns it and was asked to raise its window: end
        alone,   // no session bus, or the owner did not answer: open the window
    };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            std::chrono::milliseconds answerTimeout = std::chrono::seconds(2));
    ~SingleInstance() override;

    // Takes the name, or asks its owner to raise its window. Call once, before the window opens.
    Role claim();

public slots:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Activate();

signals:
    void activationRequested();

private:
    QDBusConnection _bus;
    std::chrono::milliseconds _answerTimeout;
    bool _owner = false;
};

}  // namespace tarvik
