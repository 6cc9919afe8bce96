#pragma once

#include <QList>

class QWidget;

namespace tarvik {

// Teaches Qt's accessibility (what screen readers read) about the kit's own widgets: a card is a
// button, a radio entry or a group with a name; the gauge is an indicator with a value; the
// navigation stack shows only its top screen; a screen's content and a card list their children
// in the order their layouts show them, not the order they were made in. Installed once per
// process; the widgets concerned call it themselves.
void installTarvikAccessibility();

// `widget`'s child widgets in reading order: as its layout (and the layouts nested in it) places
// them, then any child outside a layout. Windows are left out.
QList<QWidget*> childrenInReadingOrder(const QWidget* widget);

}  // namespace tarvik
