#pragma once

#include <QWidget>

namespace tarvik {

// One figure of a history card: its label (small), the latest figure with one decimal and
// " Mbps" (large, accent), and "best " with the best figure (small).
class StatColumn : public QWidget {
    Q_OBJECT
public:
    StatColumn(const QString& label, double current, double best, QWidget* parent = nullptr);
};

}  // namespace tarvik
