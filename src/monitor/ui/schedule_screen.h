#pragma once

#include "internet/internet_consent.h"
#include "monitor/monitor_types.h"
#include "widgets/screen.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

class MonitorController;
class TextField;

// Sets up and watches the scheduled monitor: what to test, how often, start and stop; while a
// session runs, its latest alert, progress line, download chart and newest runs. Monitoring
// lives inside this screen: leaving it stops the session.
class ScheduleScreen : public Screen {
    Q_OBJECT
public:
    // Asks for the agreement to the internet test (the consent dialog when none is on record);
    // none when the user declines. The shell binds it to the settings.
    using ConsentRequest =
        std::function<QCoro::Task<std::optional<InternetTestConsent>>(QWidget* context)>;
    using Clock = std::function<QDateTime()>;  // for "Raised …" and the rows' times

    static const QList<std::chrono::milliseconds>& offeredIntervals();

    ScheduleScreen(const ScreenContext& context, MonitorController& controller,
                   ConsentRequest requestConsent, Clock clock = {}, QWidget* parent = nullptr);
    ~ScheduleScreen() override;

    void onRemoved() override;

private:
    QCoro::Task<> _start();
    void _stop();
    void _rebuild();
    std::optional<MonitorTarget> _buildTarget();

    MonitorController& _controller;
    const ConsentRequest _requestConsent;
    const Clock _clock;

    MonitorTargetKind _kind = MonitorTargetKind::internet;
    std::chrono::milliseconds _interval = std::chrono::hours(1);
    QString _address;
    QString _port = QStringLiteral("52520");
    std::optional<QString> _addressError;
    std::optional<QString> _portError;
    bool _consentRefused = false;
    bool _removed = false;
};

}  // namespace tarvik
