#pragma once

#include "ping/icmp_echo.h"
#include "ping/ping_monitor_settings.h"
#include "ping/ping_outage.h"
#include "ping/ping_snapshot.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarvik {

class DesktopNotifications;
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
        // Where outages are told as they begin and end, besides outageChanged; none: nowhere.
        DesktopNotifications* notifications = nullptr;
    };

    explicit PingMonitorController(Options options, QObject* parent = nullptr);
    ~PingMonitorController() override;  // stops

    // Another controller made as this one was (the same engine thread, settings and
    // notifications), for one more host watched at the same time.
    std::unique_ptr<PingMonitorController> sibling() const {
        return std::make_unique<PingMonitorController>(_options);
    }

    // Ends any session and starts a new one on `host` (trimmed, checked by pingHostError) with
    // `method` (`port` serves TCP connect only); the snapshot is cleared.
    // What a person may choose for one session beyond the target.
    struct SessionChoices {
        std::optional<int> count;        // attempts before it ends by itself; none: until stopped
        std::optional<int> outageAfter;  // unanswered attempts in a row that make an outage
    };
    void start(const QString& host, int port, PingMethod method = PingMethod::tcpConnect,
               SessionChoices choices = {});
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
    // An outage of the session began or ended (also sent to the desktop when it has
    // notifications).
    void outageChanged(const tarvik::PingOutageEvent& event, const tarvik::PingSnapshot& snapshot);

private:
    void _teardown();
    void _onSnapshot(quint64 generation, const PingSnapshot& snapshot);
    void _onFinished(quint64 generation);
    void _tellOutage(const PingOutageEvent& event, const PingSnapshot& snapshot);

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
