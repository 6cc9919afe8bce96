#pragma once

#include "ping/ping_method.h"
#include "widgets/screen.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tarvik {

class Card;
class PingMonitorController;
struct PingSnapshot;

// Watches one host continuously, by ICMP echo or by TCP connect to a port: the target, start and
// stop, the loss with its verdict, a trend line of the answered round trips, one mark per probe,
// and the round-trip figures. Up to four hosts may be watched at once, each started and stopped on
// its own: then each gets a row (name, latest, loss, strip) and the trend chart is shared, one
// colour a host. Probing lives inside this screen: leaving it stops every session.
class PingMonitorScreen : public Screen {
    Q_OBJECT
public:
    PingMonitorScreen(const ScreenContext& context, PingMonitorController& controller,
                      QWidget* parent = nullptr);
    ~PingMonitorScreen() override;  // ends the sessions of the hosts it added

    void onRemoved() override;

protected:
    // A beat of a running session: the same widgets take the new values, so a screen reader keeps
    // its place and the focused control stays the same object; only a change of what is shown
    // (a host added or removed, a session started or stopped, a list growing a row) rebuilds.
    void refresh() override;

private:
    // One watched host: what was typed, and the session that watches it (the first host's is the
    // app's controller; the others are its siblings, which this screen owns).
    struct HostSlot {
        QString host;
        std::optional<QString> hostError;
        std::unique_ptr<PingMonitorController> owned;
        PingMonitorController* controller = nullptr;
    };

    void _start() { _startHost(0); }
    void _stop();
    void _startHost(std::size_t index);
    void _addHost();
    void _removeHost(std::size_t index);
    bool _anyRunning() const;
    // What the current body was built for; equal while only the values change.
    QString _structure() const;
    // Keeps `update` to bring one widget's values up to date on every beat, and runs it now.
    void _live(std::function<void()> update);
    void _rebuild();
    void _buildHosts(QVBoxLayout* column);
    void _buildHostRow(Card* card, std::size_t index);
    void _buildSharedChart(QVBoxLayout* column);
    void _buildTarget(QVBoxLayout* column);
    void _buildMethodChoice(Card* card);
    void _buildIdle(QVBoxLayout* column);
    void _buildBlocked(QVBoxLayout* column, const PingSnapshot& snapshot);
    void _buildLoss(QVBoxLayout* column);
    void _buildChart(QVBoxLayout* column, const PingSnapshot& snapshot);
    void _buildStats(QVBoxLayout* column);
    void _buildNote(QVBoxLayout* column);

    PingMonitorController& _controller;  // the first host's
    std::vector<HostSlot> _hosts;
    QString _port = QStringLiteral("443");
    PingMethod _method;
    std::optional<QString> _portError;
    QString _builtFor;
    std::vector<std::function<void()>> _updates;  // for the widgets of the current body
};

}  // namespace tarvik
