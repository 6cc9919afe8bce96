#pragma once

#include <QLabel>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QPushButton;

namespace tarvik {

// A short notice at the bottom of a window area that goes away by itself. A new one replaces
// the one showing. It may offer one action, a text button at its right end.
class SnackBar : public QLabel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{4000};

    struct Action {
        QString text;
        std::function<void()> run;
    };

    // Shows `text` over the bottom of `host`; the host owns the notice.
    static SnackBar* show(QWidget* host, const QString& text,
                          std::chrono::milliseconds duration = kDuration);
    static SnackBar* show(QWidget* host, const QString& text, std::chrono::milliseconds duration,
                          Action action);

    QPushButton* actionButton() const { return _action; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* host, const QString& text, std::chrono::milliseconds duration,
             std::optional<Action> action);
    void _place();

    QTimer _timer;
    QPushButton* _action = nullptr;
    QMargins _padding;
};

}  // namespace tarvik
