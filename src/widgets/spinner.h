#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace tarvik {

// A small indeterminate progress indicator: a rotating arc. It turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(int diameter, const QColor& color, QWidget* parent = nullptr);

    bool spinning() const { return _rotation.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    QVariantAnimation _rotation;
};

}  // namespace tarvik
