#include "host/main_window.h"

#include "app/app_shell.h"

namespace tarvik {

MainWindow::MainWindow(TarvikApp& app, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Tarvik"));
    setCentralWidget(new AppShell(app, this));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
}

}  // namespace tarvik
