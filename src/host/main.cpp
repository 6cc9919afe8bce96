#include "app/app_startup.h"
#include "app/help_text.h"
#include "core/app_version.h"
#include "host/main_window.h"
#include "widgets/theme.h"

#include <QApplication>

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

    tarvik::AppStartup startup;
    tarvik::applyTarvikTheme(qapp);
    tarvik::MainWindow window(startup.app());
    window.show();
    return QApplication::exec();
}
