#include "shell/settings_screen.h"

#include "core/app_version.h"
#include "core/settings_service.h"
#include "protocol/service_announcement.h"
#include "shell/licenses_screen.h"
#include "widgets/action_button.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/link_label.h"
#include "widgets/list_tile.h"
#include "widgets/navigation_stack.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"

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

SettingsScreen::SettingsScreen(const ScreenContext& context, SettingsService& settings,
                               const QList<SectionFactory>& featureSections, QWidget* parent)
    : Screen(context, QStringLiteral("Settings"), parent), _settings(settings) {
    setObjectName(QStringLiteral("settingsScreen"));
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    column->setSpacing(10);

    column->addWidget(heading(QStringLiteral("Device name"), content));
    _nameController = new TextField(QString(), _settings.deviceName(), content);
    _nameController->edit()->setObjectName(QStringLiteral("settingsNameField"));
    _nameController->findChild<QLabel*>(QStringLiteral("fieldLabel"))->hide();
    // The heading above names the field for sighted users; screen readers need it on the field.
    _nameController->edit()->setAccessibleName(QStringLiteral("Device name"));
    column->addWidget(_nameController);
    column->addWidget(textLabel(
        QStringLiteral("Takes effect the next time you start the server -- it updates the name "
                       "broadcast over mDNS and shown in /api/info."),
        Tone::muted, TextSize::small, content));
    auto* save = new ActionButton(QStringLiteral("Save"), ButtonKind::primary, content);
    save->setObjectName(QStringLiteral("settingsSave"));
    save->setAccessibleName(QStringLiteral("Save name"));
    column->addWidget(save);
    _saved = textLabel(QStringLiteral("Saved."), Tone::accent, TextSize::body, content);
    _saved->setObjectName(QStringLiteral("settingsSaved"));
    _saved->hide();
    column->addWidget(_saved);
    connect(save, &QPushButton::clicked, this, &SettingsScreen::_save);
    connect(_nameController->edit(), &QLineEdit::returnPressed, this, &SettingsScreen::_save);
    connect(_nameController->edit(), &QLineEdit::textEdited, this, &SettingsScreen::_clearFeedback);
    _buildDeviceId(content, column);

    column->addSpacing(6);
    column->addWidget(horizontalRule(content));
    column->addSpacing(6);
    for (const SectionFactory& makeSection : featureSections) {
        column->addWidget(makeSection(content));
        column->addSpacing(6);
        column->addWidget(horizontalRule(content));
        column->addSpacing(6);
    }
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
    auto* privacy = new LinkLabel(QStringLiteral("Privacy policy"), QUrl(kPrivacyAddress), content);
    styleAsText(privacy, Tone::muted, TextSize::small);
    privacy->setObjectName(QStringLiteral("settingsPrivacy"));
    column->addWidget(privacy);
    column->addStretch();
    setBody(content);
}

void SettingsScreen::_buildDeviceId(QWidget* content, QVBoxLayout* column) {
    _deviceId = textLabel(QString(), Tone::muted, TextSize::small, content);
    _deviceId->setObjectName(QStringLiteral("settingsDeviceId"));
    _deviceId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_deviceId);
    auto* renew =
        new ActionButton(QStringLiteral("Make a new device id"), ButtonKind::outlined, content);
    renew->setObjectName(QStringLiteral("settingsRenewId"));
    column->addWidget(renew);
    _deviceIdError = textLabel(QString(), Tone::error, TextSize::small, content);
    _deviceIdError->setObjectName(QStringLiteral("settingsDeviceIdError"));
    _deviceIdError->hide();
    column->addWidget(_deviceIdError);
    connect(renew, &QPushButton::clicked, this, &SettingsScreen::_renewDeviceId);
    _showDeviceId();
}

void SettingsScreen::_showDeviceId() {
    _deviceId->setText(
        QStringLiteral("Device id %1. Other Tarvik devices keep your results under it, so two "
                       "devices with the same name stay apart. A new id makes this device a new "
                       "peer to them.")
            .arg(_settings.deviceId()));
}

void SettingsScreen::_renewDeviceId() {
    try {
        _settings.renewDeviceId();
        _deviceIdError->hide();
    } catch (const std::exception& e) {
        _deviceIdError->setText(QStringLiteral("Could not save a new id: ") +
                                QString::fromUtf8(e.what()));
        _deviceIdError->show();
    }
    _showDeviceId();
}

QString SettingsScreen::nameProblemText(const QString& name) {
    const std::optional<DeviceNameProblem> problem = SettingsService::deviceNameProblem(name);
    if (!problem) {
        return {};
    }
    if (*problem == DeviceNameProblem::empty) {
        return QStringLiteral("Name must not be empty.");
    }
    return QStringLiteral(
               "Name is too long to announce on the network: at most %1 bytes "
               "(%1 plain letters, fewer accented or other letters); this one has %2.")
        .arg(SettingsService::kMaxDeviceNameBytes)
        .arg(name.trimmed().toUtf8().size());
}

void SettingsScreen::_save() {
    bool saved = false;
    std::optional<QString> error = nameProblemText(_nameController->text());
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

void SettingsScreen::_openLicenses() {
    navigation().push(new LicensesScreen(context()));
}

}  // namespace tarvik
