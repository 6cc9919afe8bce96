#include "internet/ui/internet_consent_section.h"

#include "core/settings_service.h"
#include "internet/ui/internet_consent_dialog.h"
#include "internet/ui/internet_disclosure_dialog.h"
#include "widgets/action_button.h"
#include "widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

InternetConsentSection::InternetConsentSection(SettingsService& settings, QString pingMonitorHost,
                                               QWidget* parent)
    : QWidget(parent), _settings(settings), _pingMonitorHost(std::move(pingMonitorHost)) {
    setObjectName(QStringLiteral("settingsConsentSection"));
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    _rebuild();
    connect(&_settings, &SettingsService::changed, this, &InternetConsentSection::_rebuild);
}

void InternetConsentSection::_rebuild() {
    QLayout* layout = this->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const bool agreed = _settings.internetTestDisclosureAccepted();
    column->addWidget(
        textLabel(QStringLiteral("Internet speed test"), Tone::normal, TextSize::title, section));
    auto* status = textLabel(
        agreed ? QStringLiteral("You have agreed that the internet speed test may contact "
                                "Cloudflare. Tarvik's speed tests still run only between your "
                                "own devices on your local network, and are unaffected by this.")
               : QStringLiteral("You have not agreed to this, so the internet speed test will not "
                                "run and nothing is sent to Cloudflare. Every other Tarvik tool "
                                "works without it. To agree, read the notice."),
        Tone::normal, TextSize::body, section);
    status->setObjectName(QStringLiteral("settingsConsentStatus"));
    column->addWidget(status);
    column->addWidget(textLabel(
        QStringLiteral("One exception: the Ping Monitor probes whichever address you point it at, "
                       "which can be outside your network \u2014 it starts out suggesting "
                       "Cloudflare's ") +
            _pingMonitorHost +
            QStringLiteral(". It sends nothing until you press Start, and the address is always "
                           "shown before you do."),
        Tone::muted, TextSize::small, section));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* read = new ActionButton(QStringLiteral("Read the notice"), ButtonKind::outlined, section);
    read->setAccessibleName(QStringLiteral("Read the internet test notice"));
    read->setObjectName(QStringLiteral("settingsReadNotice"));
    if (agreed) {
        connect(read, &QPushButton::clicked, this, [this] { showInternetDisclosureInfo(this); });
    } else {
        connect(read, &QPushButton::clicked, this, &InternetConsentSection::_askToAgree);
    }
    buttons->addWidget(read);
    if (agreed) {
        auto* withdraw =
            new ActionButton(QStringLiteral("Withdraw agreement"), ButtonKind::outlined, section);
        withdraw->setObjectName(QStringLiteral("settingsWithdraw"));
        connect(withdraw, &QPushButton::clicked, this, &InternetConsentSection::_withdraw);
        buttons->addWidget(withdraw);
    }
    column->addLayout(buttons);
    if (_failure) {
        auto* failure = textLabel(*_failure, Tone::error, TextSize::body, section);
        failure->setObjectName(QStringLiteral("settingsConsentError"));
        column->addWidget(failure);
    }
    if (_withdrawn && !agreed) {
        auto* withdrawn = textLabel(
            QStringLiteral("Withdrawn. The internet speed test will ask again before it runs."),
            Tone::accent, TextSize::body, section);
        withdrawn->setObjectName(QStringLiteral("settingsWithdrawn"));
        column->addWidget(withdrawn);
    }
    layout->addWidget(section);
}

void InternetConsentSection::_askToAgree() {
    // The notice with a way to agree: nothing runs from here, so the button says only that.
    auto* dialog = new InternetConsentDialog(QStringLiteral("I agree"), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, &InternetConsentSection::_agree);
    dialog->open();
}

void InternetConsentSection::_agree() {
    try {
        _settings.acceptInternetTestDisclosure();
        _withdrawn = false;
        _failure.reset();
    } catch (const std::exception& e) {
        _failure = QStringLiteral("Could not record the agreement: ") + QString::fromUtf8(e.what());
    }
    _rebuild();
}

void InternetConsentSection::_withdraw() {
    try {
        _settings.revokeInternetTestDisclosure();
        _withdrawn = true;
        _failure.reset();
    } catch (const std::exception& e) {
        // Still on record: the agreement stands, and the section says why.
        _failure =
            QStringLiteral("Could not withdraw the agreement: ") + QString::fromUtf8(e.what());
    }
    _rebuild();
}

}  // namespace tarvik
