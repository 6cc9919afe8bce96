#include "protocol/wire_json.h"

#include <nlohmann/json.hpp>

namespace tarvik {

std::optional<nlohmann::json> parseWireJson(const QByteArray& body) {
    using nlohmann::json;
    if (body.size() > kMaxWireJsonBytes) {
        return std::nullopt;
    }
    // The parser itself is iterative; a value that opens too deep is dropped at once (never
    // built) and the whole message refused.
    bool tooDeep = false;
    const json::parser_callback_t limitDepth = [&tooDeep](int depth, json::parse_event_t event,
                                                          json&) {
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= kMaxWireJsonDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    json parsed = json::parse(body.begin(), body.end(), limitDepth, /*allow_exceptions=*/false);
    if (tooDeep || parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace tarvik
