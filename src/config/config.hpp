#pragma once
// The configuration record: text settings addressed by "section.field" keys,
// and the pure operations on it (key splitting, lookup, layering).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkran::config {

// Settings by section, then by field; both ordered byte-wise. A section may
// exist without fields (an empty table in a file).
struct Config {
  std::map<std::string, std::map<std::string, std::string>> sections;

  bool operator==(const Config&) const = default;
};

// Splits "section.field" at its first dot; nullopt when there is no dot or the
// dot is the first or the last character. The field may hold further dots.
std::optional<std::pair<std::string, std::string>> split_config_key(std::string_view key);

// The value stored under `key`, or nullopt (also for a key that does not split).
std::optional<std::string> config_get(const Config& config, std::string_view key);

// Copies every section and field of `layer` into `target`, the layer winning.
void merge_config(Config& target, const Config& layer);

// Whether no section holds a field.
bool has_no_values(const Config& config);

}  // namespace velkran::config
