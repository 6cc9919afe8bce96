#pragma once

class QWidget;

namespace tarvik {

// Marks `widget` with the property focusVisible while it holds a focus that came from the
// keyboard (Tab, Backtab, a shortcut), so the style sheet draws a ring for keyboard users only,
// not after a click or when a screen opens.
void showFocusRingForKeyboard(QWidget* widget);

}  // namespace tarvik
