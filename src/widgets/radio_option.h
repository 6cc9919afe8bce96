#pragma once

#include <QWidget>

class QRadioButton;

namespace tarvik {

// One choice of a group: a radio button titled with the choice, and a muted subtitle under the
// title. A click on the subtitle chooses it as well.
class RadioOption : public QWidget {
    Q_OBJECT
public:
    RadioOption(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QRadioButton* button() const { return _button; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRadioButton* _button;
};

}  // namespace tarvik
