#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace tarvik {

// The bar at the top of every screen: a back arrow (on screens that have one below them), the
// screen's title and its actions, on the theme's title-bar colours.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setBackVisible(bool visible);
    QToolButton* backButton() const { return _back; }
    // Adds a widget at the right end, after any added before.
    void addAction(QWidget* action);

signals:
    void backClicked();

private:
    QToolButton* _back;
    QLabel* _title;
    QHBoxLayout* _layout;
};

}  // namespace tarvik
