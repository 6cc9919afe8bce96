#pragma once

class QHBoxLayout;
class QToolButton;
class QWidget;

namespace tarvik {

// Shows the internet-test notice for reading: the title, the paragraphs and "Close". Clicking
// outside or Esc dismisses it too.
void showInternetDisclosureInfo(QWidget* context);

// The title bar's "About this test" action: an information icon that shows the notice.
QToolButton* aboutTestAction(QWidget* context);

// The notice's title beside a globe, as the consent dialog and the inline notice head it.
QHBoxLayout* disclosureTitleRow(QWidget* parent);

// The notice's paragraphs in a column, the same text wherever the notice appears.
QWidget* disclosureParagraphs(QWidget* parent = nullptr);

}  // namespace tarvik
