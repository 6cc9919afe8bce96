#include "shell/licenses_screen.h"

#include "widgets/labels.h"
#include "widgets/list_tile.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvik {

QList<OpenSourceComponent> openSourceComponents() {
    const auto c = [](const char* name, const char* licence, const char* use) {
        return OpenSourceComponent{QString::fromUtf8(name), QString::fromUtf8(licence),
                                   QString::fromUtf8(use)};
    };
    return {
        c("Qt 6", "GNU LGPL 3.0", "windows, widgets, networking, D-Bus"),
        c("QCoro", "MIT License", "coroutines on the Qt event loop"),
        c("libcurl", "curl License (MIT/X derivative)", "HTTP client for the measurements"),
        c("http-parser", "MIT License", "HTTP request parsing in the test server"),
        c("nlohmann/json", "MIT License", "JSON on the wire"),
        c("SQLite", "Public domain", "the history database"),
        c("SQLiteCpp", "MIT License", "C++ access to SQLite"),
        c("libqrencode", "GNU LGPL 2.1 or later", "the server address as a QR code"),
        c("Avahi", "GNU LGPL 2.1 or later", "mDNS announcement and discovery"),
        c("Roboto", "Apache License 2.0", "text font"),
        c("JetBrains Mono", "SIL Open Font License 1.1", "figure font"),
        c("Material Icons", "Apache License 2.0", "icons"),
    };
}

LicensesScreen::LicensesScreen(const ScreenContext& context, QWidget* parent)
    : Screen(context, QStringLiteral("Licenses"), parent) {
    setObjectName(QStringLiteral("licensesScreen"));
    QVBoxLayout* column = nullptr;
    QWidget* content = newBody(&column);
    column->setSpacing(8);
    column->addWidget(textLabel(
        QStringLiteral("Tarvik is built on these open-source components. Each is used under its "
                       "own licence, whose full text ships with the component."),
        Tone::muted, TextSize::body, content));
    for (const OpenSourceComponent& component : openSourceComponents()) {
        auto* tile = new ListTile(
            {.title = component.name,
             .subtitle = component.licence + QStringLiteral(" \u2022 ") + component.use},
            content);
        tile->setObjectName(QStringLiteral("licenseEntry"));
        column->addWidget(tile);
    }
    column->addStretch();
    setBody(content);
}

}  // namespace tarvik
