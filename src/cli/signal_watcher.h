#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tarvik {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (through a signalfd), so that a
// command can stop cleanly instead of being killed mid-write.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Blocks SIGINT and SIGTERM for the whole process: construct before any thread starts.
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
