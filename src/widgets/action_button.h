#pragma once

#include <QPushButton>

namespace tarvik {

class Spinner;

enum class ButtonKind { primary, outlined, text };

// The app's buttons: filled primary, outlined, or flat text. Primary and outlined buttons take
// the full width they are given. A busy button shows a small spinner instead of its label and
// cannot be pressed.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    ActionButton(const QString& text, ButtonKind kind, QWidget* parent = nullptr);

    ButtonKind kind() const { return _kind; }
    void setBusy(bool busy);
    bool busy() const { return _spinner != nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _placeSpinner();

    ButtonKind _kind;
    QString _label;
    Spinner* _spinner = nullptr;
    bool _namedWhileBusy = false;
};

}  // namespace tarvik
