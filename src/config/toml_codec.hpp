#pragma once
// Translation between TOML text and the configuration record.

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "error.hpp"

namespace velkran::config {

// Reads TOML `text` into a Config. Every top-level entry must be a table and
// every entry of such a table a string. The error message is the reader's
// description of the first problem, with its line and column.
Result<Config> parse_config_text(std::string_view text);

// Writes `config` as TOML: per section in order a "[section]" header, then per
// field in order `field = "value"`, tables separated by one empty line. Names
// that are not bare keys are quoted. Fails when a name or value is not UTF-8.
Result<std::string> serialize_config(const Config& config);

// `text` as a TOML basic string, quotes included, control characters escaped.
std::string toml_string(std::string_view text);

// `name` as a TOML key: bare when it only holds A-Z a-z 0-9 _ -, else quoted.
std::string toml_key(std::string_view name);

}  // namespace velkran::config
