#pragma once

#include <QList>

class QString;
class QWidget;

namespace tarvik {

// Teaches Qt's accessibility (what screen readers read) about the kit's own widgets: a card is a
// button, a radio entry or a group with a name; a choice chip is a radio entry (an informational
// one plain text); a text field is its line edit, the wrapper never says it holds the focus; a
// link label is a link; the gauge and progress bars are indicators that read their value but offer
// no Increase/Decrease; a screen is a pane named by its title; the navigation stack shows only its
// top screen; a screen's content and a card list their children
// in the order their layouts show them, not the order they were made in. Installed once per
// process; the widgets concerned call it themselves.
void installTarvikAccessibility();

// Marks `widget` as a group of choices (a row of chips, a picker) that readers announce by
// `name` before its members.
void readAsGroup(QWidget* widget, const QString& name);

// Marks `widget` as a chart: readers announce its accessible name and read its accessible
// description as the summary of what it draws.
void readAsChart(QWidget* widget);

// `widget`'s child widgets in reading order: as its layout (and the layouts nested in it) places
// them, then any child outside a layout. Windows are left out.
QList<QWidget*> childrenInReadingOrder(const QWidget* widget);

}  // namespace tarvik
