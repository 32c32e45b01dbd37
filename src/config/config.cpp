/*
 * Works on settings already in memory, without reading or writing files. Lookup relies on the key
 * splitter, so a malformed key is simply not found.
 */
#include "config/config.hpp"

namespace velkran::config {

std::optional<std::pair<std::string, std::string>> split_config_key(std::string_view key) {
  std::size_t dot = key.find('.');
  // Checking npos first keeps `dot + 1` from wrapping around. `core.` has its dot at 4 and size 5,
  // so it is rejected; `a.b.c` gives `a` and `b.c`.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == key.size()) return std::nullopt;
  return std::pair{std::string(key.substr(0, dot)), std::string(key.substr(dot + 1))};
}

std::optional<std::string> config_get(const Config& config, std::string_view key) {
  auto parts = split_config_key(key);
  if (!parts) return std::nullopt;
  auto section = config.sections.find(parts->first);
  if (section == config.sections.end()) return std::nullopt;
  auto field = section->second.find(parts->second);
  if (field == section->second.end()) return std::nullopt;
  return field->second;
}

void merge_config(Config& target, const Config& layer) {
  for (const auto& [name, fields] : layer.sections) {
    // Indexing creates the section even when the layer's one is empty.
    auto& section = target.sections[name];
    for (const auto& [field, value] : fields) section[field] = value;
  }
}

bool has_no_values(const Config& config) {
  for (const auto& [name, fields] : config.sections) {
    if (!fields.empty()) return false;
  }
  return true;
}

}  // namespace velkran::config
