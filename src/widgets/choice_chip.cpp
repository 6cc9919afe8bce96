#include "widgets/choice_chip.h"

#include "widgets/accessibility.h"
#include "widgets/focus_ring.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

namespace tarvik {

ChoiceChip::ChoiceChip(const QString& text, bool selected, QWidget* parent)
    : QPushButton(text, parent), _selected(selected) {
    installTarvikAccessibility();
    setProperty("role", QStringLiteral("chip"));
    setProperty("selected", selected);
    setAutoDefault(false);
    showFocusRingForKeyboard(this, 8);
    setCursor(Qt::PointingHandCursor);
    if (selected) {
        setIcon(tarvikIcon(Icon::check, tarvikTheme().primary, 18));
    }
    connect(this, &QPushButton::clicked, this, [this] {
        if (!_selected) {
            emit chosen();
        }
    });
}

void ChoiceChip::setInformational() {
    setProperty("info", true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool ChoiceChip::isInformational() const {
    return property("info").toBool();
}

}  // namespace tarvik
