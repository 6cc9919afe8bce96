#pragma once

#include <QMainWindow>

namespace tarvik {

class TarvikApp;

// The program's one window: 480 × 820 at start, never smaller than 400 × 700.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kInitialSize{480, 820};
    static constexpr QSize kMinimumSize{400, 700};

    explicit MainWindow(TarvikApp& app, QWidget* parent = nullptr);
};

}  // namespace tarvik
