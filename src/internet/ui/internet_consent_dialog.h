#pragma once

#include "internet/internet_consent.h"

#include <QCoroTask>
#include <QDialog>

#include <optional>

namespace tarvik {

class SettingsService;

// Asks for the agreement to the internet test: the notice with "Not now" and the agreeing
// button ("I understand — run the test" before a test; Settings, which runs nothing, says "I
// agree"). Modal, so a click beside it does not count as an answer; Esc is "Not now".
class InternetConsentDialog : public QDialog {
    Q_OBJECT
public:
    explicit InternetConsentDialog(QWidget* parent = nullptr);
    InternetConsentDialog(const QString& agreeLabel, QWidget* parent);
};

// The consent when the agreement is on record; otherwise asks with the dialog above and, on
// yes, records the agreement. None when the user declines or the dialog goes away unanswered.
QCoro::Task<std::optional<InternetTestConsent>> requestInternetTestConsent(
    QWidget* context, SettingsService& settings);

}  // namespace tarvik
