#pragma once

#include <QString>

#include <optional>

namespace tarvik {

// The port the user typed, if it is a whole number from 1 to 65535 (an optional sign allowed).
std::optional<int> parsePingPort(const QString& text);

// Why the host the user typed cannot be probed; none when it can.
std::optional<QString> pingHostError(const QString& text);

}  // namespace tarvik
