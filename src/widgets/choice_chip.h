#pragma once

#include <QPushButton>

namespace tarvik {

// A compact choice. The selected chip carries a check mark; pressing an unselected one emits
// chosen(), pressing the selected one does nothing. Screen readers see a radio entry, checked
// when selected; put a group's chips in a widget marked with readAsGroup. An information chip
// only shows its text and reads as text.
class ChoiceChip : public QPushButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& text, bool selected = false, QWidget* parent = nullptr);

    bool selected() const { return _selected; }
    // Turns the chip into a read-only label in the secondary colour.
    void setInformational();
    bool isInformational() const;

signals:
    void chosen();

private:
    bool _selected;
};

}  // namespace tarvik
