#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tarvik {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the event loop (through a signalfd), so
// that a command can stop cleanly instead of being killed mid-write. SIGHUP (a closed terminal or
// SSH session, a reload from a service manager) ends a command as SIGTERM does: with its summary
// and its usual status, rather than a death by signal that leaves a systemd unit failed.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Blocks the three for the whole process: construct before any thread starts.
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signal);

private:
    void _onReadable();

    int _fd = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
};

}  // namespace tarvik
