#pragma once

#include <QWidget>

#include <optional>

namespace tarvik {

class SettingsService;

// The settings screen's internet-test section: whether the user agreed that the test may contact
// the speed-test service, the notice (with a way to agree while there is no agreement), and
// withdrawing the agreement. Rebuilds whenever the
// agreement changes, from here or anywhere else.
class InternetConsentSection : public QWidget {
    Q_OBJECT
public:
    // `pingMonitorHost` is the address the ping monitor suggests, quoted in the section's note.
    InternetConsentSection(SettingsService& settings, QString pingMonitorHost,
                           QWidget* parent = nullptr);

private:
    void _rebuild();
    void _askToAgree();
    void _agree();
    void _withdraw();

    SettingsService& _settings;
    QString _pingMonitorHost;
    bool _withdrawn = false;
    std::optional<QString> _failure;  // why the last change was not stored
};

}  // namespace tarvik
