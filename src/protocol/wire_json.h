#pragma once

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tarvik {

// The largest JSON message either end takes from the other (a posted result, an /api/info
// answer): the real ones are a few hundred bytes.
inline constexpr qsizetype kMaxWireJsonBytes = 64 * 1024;
// How deep a JSON message from the other end may nest. The real messages are flat objects;
// the limit keeps anything recursive (destroying, printing) far from the stack's end.
inline constexpr int kMaxWireJsonDepth = 16;

// Parses a JSON message that came over the network; none when it is not JSON, is larger than
// kMaxWireJsonBytes or nests deeper than kMaxWireJsonDepth.
std::optional<nlohmann::json> parseWireJson(const QByteArray& body);

}  // namespace tarvik
