#include "internet/ui/internet_consent_dialog.h"

#include "core/settings_service.h"
#include "core/signal_flag.h"
#include "internet/internet_disclosure.h"
#include "internet/internet_log.h"
#include "internet/ui/internet_disclosure_dialog.h"
#include "widgets/action_button.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvik {

InternetConsentDialog::InternetConsentDialog(QWidget* parent)
    : InternetConsentDialog(QStringLiteral("I understand \u2014 run the test"), parent) {}

InternetConsentDialog::InternetConsentDialog(const QString& agreeLabel, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("internetConsentDialog"));
    setWindowTitle(internetDisclosure().title);
    setModal(true);
    setMinimumWidth(340);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("disclosureScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(disclosureParagraphs());

    auto* decline = new ActionButton(QStringLiteral("Not now"), ButtonKind::text, this);
    decline->setObjectName(QStringLiteral("consentDecline"));
    auto* agree = new ActionButton(agreeLabel, ButtonKind::primary, this);
    agree->setObjectName(QStringLiteral("consentAgree"));
    connect(decline, &QPushButton::clicked, this, &QDialog::reject);
    connect(agree, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(decline);
    buttons->addWidget(agree, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addLayout(disclosureTitleRow(this));
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    resize(380, 420);
}

QCoro::Task<std::optional<InternetTestConsent>> requestInternetTestConsent(
    QWidget* context, SettingsService& settings) {
    if (std::optional<InternetTestConsent> consent = InternetTestConsent::granted(settings)) {
        co_return consent;
    }
    QPointer<InternetConsentDialog> dialog =
        new InternetConsentDialog(context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    bool agreed = false;
    SignalFlag answered;
    QObject::connect(dialog, &QDialog::finished, &answered, [&agreed, &answered](int result) {
        agreed = result == QDialog::Accepted;
        answered.raise();
    });
    // A dialog torn down with its window never answers: that counts as no.
    QObject::connect(dialog, &QObject::destroyed, &answered, &SignalFlag::raise);
    dialog->open();
    co_await answered.wait();
    if (!agreed) {
        co_return std::nullopt;
    }
    try {
        settings.acceptInternetTestDisclosure();
    } catch (const std::exception& e) {
        qCDebug(internetLog).noquote()
            << "requestInternetTestConsent: the agreement could not be stored:" << e.what();
    }
    co_return InternetTestConsent::granted(settings);
}

}  // namespace tarvik
