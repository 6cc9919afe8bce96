#include "app/app_startup.h"
#include "app/help_text.h"
#include "core/app_version.h"
#include "host/main_window.h"
#include "host/single_instance.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Answers --help and --version before any window or display is needed; none for the rest.
std::optional<int> answerInformationOptions(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tarvik %s\n", tarvik::kAppVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(tarvik::kWindowUsage, stdout);
            std::fputs(tarvik::kProgramFilesHelp, stdout);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = answerInformationOptions(argc, argv)) {
        return *status;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvik"));
    QApplication::setApplicationVersion(QString::fromLatin1(tarvik::kAppVersion));

    QApplication::setDesktopFileName(QStringLiteral("org.tarvik.Tarvik"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarvik.svg")));

    // A second start raises the open window and ends before it starts anything of its own.
    tarvik::SingleInstance instance;
    if (instance.claim() == tarvik::SingleInstance::Role::second) {
        return 0;
    }

    tarvik::AppStartup startup;
    tarvik::applyTarvikTheme(qapp);
    tarvik::MainWindow window(startup.app());
    QObject::connect(&instance, &tarvik::SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return QApplication::exec();
}
