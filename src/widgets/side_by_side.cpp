#include "widgets/side_by_side.h"

#include <QHBoxLayout>

namespace tarvik {

QHBoxLayout* sideBySide(QWidget* left, QWidget* right) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

}  // namespace tarvik
