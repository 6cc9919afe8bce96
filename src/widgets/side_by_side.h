#pragma once

class QHBoxLayout;
class QWidget;

namespace tarvik {

// A row of two widgets that share its width equally, the screens' gap between them.
QHBoxLayout* sideBySide(QWidget* left, QWidget* right);

}  // namespace tarvik
