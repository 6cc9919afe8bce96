#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace tarvik {

// One JSON object of --json output: "version" (the program's) and "timestamp" (UTC, ISO 8601)
// first, then the command's own members in the order it adds them.
nlohmann::ordered_json jsonRecord();

// A figure as JSON: null when it was not measured, never 0.
nlohmann::ordered_json jsonFigure(std::optional<double> value);

// Prints the object on one line of stdout.
void printJson(const nlohmann::ordered_json& record);

}  // namespace tarvik
