#pragma once

#include <QWidget>

namespace tarvik {

class TarvikApp;

// The window's content: the title bar and, inside the lifecycle gate, the home screen.
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(TarvikApp& app, QWidget* parent = nullptr);
};

}  // namespace tarvik
