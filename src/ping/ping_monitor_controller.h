#pragma once

#include "ping/icmp_echo.h"
#include "ping/ping_monitor_settings.h"
#include "ping/ping_snapshot.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvik {

class PingMonitor;

// One ping session at a time, as the ping monitor screen and `tarvik-cli ping` see it: start
// makes a fresh monitor on the engine thread (fresh counts, an empty window), stop ends it and
// keeps the last snapshot. Nothing runs in the background: whoever started a session stops it.
class PingMonitorController : public QObject {
    Q_OBJECT
public:
    struct Options {
        QThread* engineThread = nullptr;  // none: the monitor stays on this thread
        // The settings of each new monitor; default: the program's defaults.
        std::function<PingMonitorSettings()> settings;
        // Which ICMP socket this process may open; default: checkIcmpAccess().
        std::function<IcmpAccess()> icmpAccess;
    };

    explicit PingMonitorController(Options options, QObject* parent = nullptr);
    ~PingMonitorController() override;  // stops

    // Ends any session and starts a new one on `host` (trimmed, checked by pingHostError) with
    // `method` (`port` serves TCP connect only); the snapshot is cleared.
    void start(const QString& host, int port, PingMethod method = PingMethod::tcpConnect);
    // Ends the session at once; the last snapshot stays.
    void stop();

    bool isRunning() const { return _monitor != nullptr && !_stopped; }
    const std::optional<PingSnapshot>& snapshot() const { return _snapshot; }
    // The last session's unexpected failure, if it ended on one.
    const std::optional<QString>& failure() const { return _failure; }
    // Whether ICMP echo can be sent, checked once on first asking.
    const IcmpAccess& icmpAccess();
    // ICMP echo where it can be sent, TCP connect otherwise.
    PingMethod defaultMethod() {
        return icmpAccess().available() ? PingMethod::icmpEcho : PingMethod::tcpConnect;
    }
    // The probe time-out the sessions use (the screen's note quotes it).
    std::chrono::milliseconds probeTimeout() const;

signals:
    void changed();
    // Every snapshot of the session, the final one included.
    void snapshotReceived(const tarvik::PingSnapshot& snapshot);
    // The session ended (stopped or failed).
    void sessionEnded();

private:
    void _teardown();
    void _onSnapshot(quint64 generation, const PingSnapshot& snapshot);
    void _onFinished(quint64 generation);

    // The monitor lives on the engine thread: it goes there, once its own signals are done.
    struct DeleteLater {
        void operator()(QObject* object) const;
    };

    Options _options;
    std::unique_ptr<PingMonitor, DeleteLater> _monitor;
    std::optional<PingSnapshot> _snapshot;
    std::optional<QString> _failure;
    std::optional<IcmpAccess> _icmpAccess;
    bool _stopped = true;
    quint64 _generation = 0;
};

}  // namespace tarvik
