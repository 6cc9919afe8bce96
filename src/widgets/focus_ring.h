#pragma once

class QWidget;

namespace tarvik {

// Makes `widget` a proper keyboard stop. While it holds a focus that came from the keyboard (Tab,
// Backtab, a shortcut) it carries the property focusVisible and a ring is painted over its edge,
// for keyboard users only, not after a click or when a screen opens. The ring is painted, not a
// style-sheet border, so gaining focus never changes the widget's size or moves its neighbours.
// A button also answers Enter and keypad Enter like Space. `radius` is the corner radius of the
// ring; by default it follows a rounded button (at most 10, a circle for a round one). Calling it
// again on the same widget changes nothing.
void showFocusRingForKeyboard(QWidget* widget, int radius = -1);

}  // namespace tarvik
