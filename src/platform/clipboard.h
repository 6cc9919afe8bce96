#pragma once

#include <QString>

namespace tarvik {

// Platform service: the system clipboard. setText throws when the text could not be placed.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

}  // namespace tarvik
