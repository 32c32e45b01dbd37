#pragma once
// Machine-readable output of the reading commands (--json): one JSON document
// on standard output and nothing else there.

#include <nlohmann/json.hpp>

namespace velkran::json_output {

// The version every document carries at its top level as "version".
inline constexpr int VERSION = 1;

// Sends the command's text lines away from standard output from now on: to
// standard error when verbose, else nowhere.
void begin();

// Writes `document` and a line end to standard output (invalid UTF-8 replaced).
void write(const nlohmann::json& document);

}  // namespace velkran::json_output
