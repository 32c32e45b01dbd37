/*
 * Turns the flat key and value list of a .gitmodules file into one record per declared path. The
 * first pass collects paths in order and sets URLs and ignore values aside by name; the second
 * joins them, so a `url` key may come before its `path`. Names without a path yield no record.
 */
#include "tree/gitmodules.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace velkran::tree {

std::vector<DeclaredModule> declared_modules(const std::vector<git::ConfigEntry>& entries) {
  static constexpr std::string_view kSection = "submodule.";
  std::vector<DeclaredModule> modules;
  std::unordered_map<std::string, std::string> urls;
  std::unordered_map<std::string, std::string> ignores;
  for (const git::ConfigEntry& entry : entries) {
    if (!entry.key.starts_with(kSection)) continue;
    std::size_t last = entry.key.rfind('.');
    if (last < kSection.size()) continue;  // "submodule.<var>": no name
    // For `submodule.libs/a.b.path` the name is `libs/a.b` and the variable `path`.
    std::string name = entry.key.substr(kSection.size(), last - kSection.size());
    std::string_view var = std::string_view(entry.key).substr(last + 1);
    if (var == "path") {
      modules.push_back({std::move(name), entry.value, {}, std::nullopt, std::nullopt});
    } else if (var == "url") {
      // A repeated URL overwrites the earlier one, so the last wins.
      urls[std::move(name)] = entry.value;
    } else if (var == "ignore") {
      // Set more than once: a value no reader takes.
      auto [at, added] = ignores.emplace(std::move(name), entry.value);
      if (!added) at->second = "\n";
    }
  }
  for (DeclaredModule& module : modules) {
    if (auto url = urls.find(module.name); url != urls.end()) module.url = url->second;
    if (auto ignore = ignores.find(module.name); ignore != ignores.end()) module.ignore = ignore->second;
  }
  return modules;
}

}  // namespace velkran::tree
