#pragma once

#include <QWidget>

class QLabel;

namespace tarvik {

// The bar at the top of every screen: the screen's title on the theme's title-bar colours.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(const QString& title, QWidget* parent = nullptr);

    QString title() const;

private:
    QLabel* _title;
};

}  // namespace tarvik
