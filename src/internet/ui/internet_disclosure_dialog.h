#pragma once

class QWidget;

namespace tarvik {

// Shows the internet-test notice for reading: the title, the paragraphs and "Close". Clicking
// outside or Esc dismisses it too.
void showInternetDisclosureInfo(QWidget* context);

}  // namespace tarvik
