#include "core/ui/settings_screen.h"

#include "app/tarvik_app.h"
#include "core/app_version.h"
#include "core/settings_service.h"
#include "core/ui/action_button.h"
#include "core/ui/icons.h"
#include "core/ui/labels.h"
#include "core/ui/licenses_screen.h"
#include "core/ui/list_tile.h"
#include "core/ui/navigation_stack.h"
#include "core/ui/text_field.h"
#include "core/ui/theme.h"
#include "internet/ui/internet_disclosure_dialog.h"
#include "tools/ping_monitor_defaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarvik {

namespace {

const QString kPrivacyAddress = QStringLiteral("https://tarvik.app/privacy");

QLabel* heading(const QString& text, QWidget* parent) {
    return textLabel(text, Tone::normal, TextSize::title, parent);
}

}  // namespace

SettingsScreen::SettingsScreen(const ScreenContext& context, QWidget* parent)
    : Screen(context, QStringLiteral("Settings"), parent), _settings(context.app.settings()) {
    setObjectName(QStringLiteral("settingsScreen"));
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    column->setSpacing(10);

    column->addWidget(heading(QStringLiteral("Device name"), content));
    _nameController = new TextField(QString(), _settings.deviceName(), content);
    _nameController->edit()->setObjectName(QStringLiteral("settingsNameField"));
    _nameController->findChild<QLabel*>(QStringLiteral("fieldLabel"))->hide();
    column->addWidget(_nameController);
    column->addWidget(textLabel(
        QStringLiteral("Takes effect the next time you start the server -- it updates the name "
                       "broadcast over mDNS and shown in /api/info."),
        Tone::muted, TextSize::small, content));
    auto* save = new ActionButton(QStringLiteral("Save"), ButtonKind::primary, content);
    save->setObjectName(QStringLiteral("settingsSave"));
    column->addWidget(save);
    _saved = textLabel(QStringLiteral("Saved."), Tone::accent, TextSize::body, content);
    _saved->setObjectName(QStringLiteral("settingsSaved"));
    _saved->hide();
    column->addWidget(_saved);
    connect(save, &QPushButton::clicked, this, &SettingsScreen::_save);
    connect(_nameController->edit(), &QLineEdit::returnPressed, this, &SettingsScreen::_save);
    connect(_nameController->edit(), &QLineEdit::textEdited, this, &SettingsScreen::_clearFeedback);

    column->addSpacing(6);
    column->addWidget(horizontalRule(content));
    column->addSpacing(6);
    _consentSection = new QWidget(content);
    _consentSection->setObjectName(QStringLiteral("settingsConsentSection"));
    new QVBoxLayout(_consentSection);
    _consentSection->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_consentSection);
    _buildInternetConsentSection();
    connect(&_settings, &SettingsService::changed, this,
            &SettingsScreen::_buildInternetConsentSection);

    column->addSpacing(6);
    column->addWidget(horizontalRule(content));
    column->addSpacing(6);
    column->addWidget(heading(QStringLiteral("About"), content));
    auto* version = new ListTile(
        {.title = QStringLiteral("Version"),
         .subtitle = QStringLiteral("Tarvik %1 \u2022 protocol v%2")
                         .arg(QLatin1String(kAppVersion), QLatin1String(kProtocolVersion))},
        content);
    version->setObjectName(QStringLiteral("settingsVersion"));
    column->addWidget(version);
    auto* licenses =
        new ListTile({.title = QStringLiteral("Licenses"),
                      .trailingIcon = tarvikIcon(Icon::chevronRight, tarvikTheme().muted)},
                     content);
    licenses->setObjectName(QStringLiteral("settingsLicenses"));
    licenses->setClickable(true);
    connect(licenses, &Card::clicked, this, &SettingsScreen::_openLicenses);
    column->addWidget(licenses);
    auto* privacy = textLabel(kPrivacyAddress, Tone::muted, TextSize::small, content);
    privacy->setObjectName(QStringLiteral("settingsPrivacy"));
    privacy->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(privacy);
    column->addStretch();
    setBody(content);
}

void SettingsScreen::_save() {
    bool saved = false;
    std::optional<QString> error = QStringLiteral("Name must be 1-64 characters.");
    try {
        saved = _settings.setDeviceName(_nameController->text());
    } catch (const std::exception& e) {
        // The name was fine but could not be written: say so rather than blame the name.
        error = QStringLiteral("Could not save the name: ") + QString::fromUtf8(e.what());
    }
    _saved->setVisible(saved);
    _nameController->setError(saved ? std::nullopt : error);
}

void SettingsScreen::_clearFeedback() {
    if (_nameController->error() || _saved->isVisible()) {
        _nameController->setError(std::nullopt);
        _saved->hide();
    }
}

void SettingsScreen::_buildInternetConsentSection() {
    QLayout* layout = _consentSection->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* section = new QWidget(_consentSection);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const bool agreed = _settings.internetTestDisclosureAccepted();
    column->addWidget(heading(QStringLiteral("Internet speed test"), section));
    auto* status = textLabel(
        agreed ? QStringLiteral("You have agreed that the internet speed test may contact "
                                "Cloudflare. Tarvik's speed tests still run only between your "
                                "own devices on your local network, and are unaffected by this.")
               : QStringLiteral("You have not agreed to this, so the internet speed test will not "
                                "run and nothing is sent to Cloudflare. Every other Tarvik tool "
                                "works without it."),
        Tone::normal, TextSize::body, section);
    status->setObjectName(QStringLiteral("settingsConsentStatus"));
    column->addWidget(status);
    column->addWidget(textLabel(
        QStringLiteral("One exception: the Ping Monitor probes whichever address you point it at, "
                       "which can be outside your network \u2014 it starts out suggesting "
                       "Cloudflare's ") +
            pingMonitorDefaultHost() +
            QStringLiteral(". It sends nothing until you press Start, and the address is always "
                           "shown before you do."),
        Tone::muted, TextSize::small, section));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* read = new ActionButton(QStringLiteral("Read the notice"), ButtonKind::outlined, section);
    read->setObjectName(QStringLiteral("settingsReadNotice"));
    connect(read, &QPushButton::clicked, this, [this] { showInternetDisclosureInfo(this); });
    buttons->addWidget(read);
    if (agreed) {
        auto* withdraw =
            new ActionButton(QStringLiteral("Withdraw agreement"), ButtonKind::outlined, section);
        withdraw->setObjectName(QStringLiteral("settingsWithdraw"));
        connect(withdraw, &QPushButton::clicked, this, &SettingsScreen::_withdraw);
        buttons->addWidget(withdraw);
    }
    column->addLayout(buttons);
    if (_withdrawn && !agreed) {
        auto* withdrawn = textLabel(
            QStringLiteral("Withdrawn. The internet speed test will ask again before it runs."),
            Tone::accent, TextSize::body, section);
        withdrawn->setObjectName(QStringLiteral("settingsWithdrawn"));
        column->addWidget(withdrawn);
    }
    layout->addWidget(section);
}

void SettingsScreen::_withdraw() {
    _settings.revokeInternetTestDisclosure();
    _withdrawn = true;
    _buildInternetConsentSection();
}

void SettingsScreen::_openLicenses() {
    navigation().push(new LicensesScreen(context()));
}

}  // namespace tarvik
