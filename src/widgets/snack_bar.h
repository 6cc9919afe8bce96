#pragma once

#include <QLabel>
#include <QTimer>

#include <chrono>

namespace tarvik {

// A short notice at the bottom of a window area that goes away by itself. A new one replaces
// the one showing.
class SnackBar : public QLabel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{4000};

    // Shows `text` over the bottom of `host`; the host owns the notice.
    static SnackBar* show(QWidget* host, const QString& text,
                          std::chrono::milliseconds duration = kDuration);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* host, const QString& text, std::chrono::milliseconds duration);
    void _place();

    QTimer _timer;
};

}  // namespace tarvik
