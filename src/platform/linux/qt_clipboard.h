#pragma once

#include "platform/clipboard.h"

namespace tarvik {

// The clipboard of the running Qt GUI application.
class QtClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
};

}  // namespace tarvik
