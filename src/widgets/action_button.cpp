#include "widgets/action_button.h"

#include "widgets/focus_ring.h"

#include "widgets/spinner.h"
#include "widgets/theme.h"

namespace tarvik {

namespace {

const char* kindName(ButtonKind kind) {
    switch (kind) {
        case ButtonKind::primary:
            return "primary";
        case ButtonKind::outlined:
            return "outlined";
        case ButtonKind::text:
            break;
    }
    return "text";
}

}  // namespace

ActionButton::ActionButton(const QString& text, ButtonKind kind, QWidget* parent)
    : QPushButton(text, parent), _kind(kind), _label(text) {
    setProperty("kind", QString::fromLatin1(kindName(kind)));
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    showFocusRingForKeyboard(this);
    if (kind != ButtonKind::text) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void ActionButton::setBusy(bool busy) {
    if (busy == this->busy()) {
        return;
    }
    setEnabled(!busy);
    // The label stays the button's name for screen readers while the spinner replaces it; a
    // name the screen gave ("Start server") stays as it is.
    if (busy && accessibleName().isEmpty()) {
        setAccessibleName(_label);
        _namedWhileBusy = true;
    } else if (!busy && _namedWhileBusy) {
        setAccessibleName(QString());
        _namedWhileBusy = false;
    }
    if (busy) {
        setText(QString());
        _spinner = new Spinner(18, tarvikTheme().muted, this);
        _placeSpinner();
        _spinner->show();
    } else {
        delete _spinner;
        _spinner = nullptr;
        setText(_label);
    }
}

void ActionButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    _placeSpinner();
}

void ActionButton::_placeSpinner() {
    if (_spinner) {
        _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    }
}

}  // namespace tarvik
