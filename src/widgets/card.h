#pragma once

#include <QFrame>

class QVBoxLayout;

namespace tarvik {

// A rounded surface that groups content. A clickable card takes focus and answers a click,
// Enter or Space with clicked().
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* body() const { return _body; }
    void setClickable(bool clickable);
    void setSelected(bool selected);
    // The primary card of a screen, drawn with a gradient.
    void setHighlighted(bool highlighted);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _setFlag(const char* name, bool on);

    QVBoxLayout* _body;
    bool _clickable = false;
};

}  // namespace tarvik
