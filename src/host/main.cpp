#include "app/tarvik_app.h"
#include "core/settings_service.h"
#include "core/ui/theme.h"
#include "history/history_store.h"
#include "host/main_window.h"
#include "host/platform_registration.h"
#include "platform/linux/qsettings_preferences.h"
#include "platform/platform_services.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvik"));
    QApplication::setApplicationVersion(QStringLiteral(TARVIK_VERSION));

    tarvik::PlatformServices platform;
    tarvik::registerLinuxPlatformServices(platform,
                                          tarvik::QSettingsPreferences::defaultFilePath());

    tarvik::SettingsService settings(platform.preferences(),
                                     tarvik::SettingsService::defaultDeviceName());
    settings.load();

    // Opened on first use: a damaged history file cannot keep the window from opening.
    tarvik::HistoryStore history;
    tarvik::TarvikApp app(settings, history, platform);
    tarvik::applyTarvikTheme(qapp);
    tarvik::MainWindow window(app);
    window.show();
    return QApplication::exec();
}
