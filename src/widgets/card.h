#pragma once

#include <QFrame>
#include <QPointer>

class QAbstractButton;
class QVBoxLayout;

namespace tarvik {

// A rounded surface that groups content. A clickable card takes focus and answers a click,
// Enter or Space with clicked(); screen readers see it as a button named by its accessible name
// (or its first text) with a press action. A card that has been given a selected state is one
// choice of a group: screen readers see a checked or unchecked radio entry.
class Card : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRadius = 12;

    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* body() const { return _body; }
    void setClickable(bool clickable);
    bool isClickable() const { return _clickable; }
    void setSelected(bool selected);
    bool isSelectable() const { return _selectable; }
    bool isSelected() const { return property("selected").toBool(); }
    // The primary card of a screen, drawn with a gradient.
    void setHighlighted(bool highlighted);
    // A click anywhere on the card presses `button`, a button inside it that does the same
    // thing. The button is the one keyboard and screen-reader stop: the card takes no focus and
    // is no button of its own.
    void delegateTo(QAbstractButton* button);
    QAbstractButton* delegate() const;

public slots:
    // What a click, Enter, Space or a screen reader's press does; nothing unless clickable.
    void click();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _setFlag(const char* name, bool on);

    QVBoxLayout* _body;
    bool _clickable = false;
    bool _selectable = false;
    QPointer<QAbstractButton> _delegate;
};

}  // namespace tarvik
