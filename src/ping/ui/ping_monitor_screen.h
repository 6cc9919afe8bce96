#pragma once

#include "ping/ping_method.h"
#include "widgets/screen.h"

#include <optional>

class QVBoxLayout;

namespace tarvik {

class Card;
class PingMonitorController;
struct PingSnapshot;

// Watches one host continuously, by ICMP echo or by TCP connect to a port: the target, start and
// stop, the loss with its verdict, a trend line of the answered round trips, one mark per probe,
// and the round-trip figures. Probing lives inside this screen: leaving it stops the session.
class PingMonitorScreen : public Screen {
    Q_OBJECT
public:
    PingMonitorScreen(const ScreenContext& context, PingMonitorController& controller,
                      QWidget* parent = nullptr);

    void onRemoved() override;

protected:
    void refresh() override { _rebuild(); }

private:
    void _start();
    void _stop();
    void _rebuild();
    void _buildTarget(QVBoxLayout* column);
    void _buildMethodChoice(Card* card);
    void _buildIdle(QVBoxLayout* column);
    void _buildBlocked(QVBoxLayout* column, const PingSnapshot& snapshot);
    void _buildLoss(QVBoxLayout* column, const PingSnapshot& snapshot);
    void _buildChart(QVBoxLayout* column, const PingSnapshot& snapshot);
    void _buildOutages(Card* card, const PingSnapshot& snapshot);
    void _buildStats(QVBoxLayout* column, const PingSnapshot& snapshot);
    void _buildNote(QVBoxLayout* column);

    PingMonitorController& _controller;
    QString _host;
    QString _port = QStringLiteral("443");
    PingMethod _method;
    std::optional<QString> _hostError;
    std::optional<QString> _portError;
};

}  // namespace tarvik
