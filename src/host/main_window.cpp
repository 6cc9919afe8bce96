#include "host/main_window.h"

#include "shell/app_shell.h"

#include <QShortcut>

namespace tarvik {

MainWindow::MainWindow(TarvikApp& app, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Tarvik"));
    setCentralWidget(new AppShell(app, this));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    // Ctrl+Q quits, as on every desktop.
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
}

}  // namespace tarvik
