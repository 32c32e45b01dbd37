// A .gitmodules as git lists it (`config -z --list`), read into the submodules discovery walks.

#include <algorithm>

#include "fuzz_check.hpp"
#include "git/reads.hpp"
#include "tree/gitmodules.hpp"
#include "tree/tree.hpp"

using namespace velkran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view listing = fuzz::as_text(data, size);
  auto entries = git::parse_config_z(listing);
  auto modules = tree::declared_modules(entries);

  fuzz::require(modules.size() <= entries.size(), "more modules than entries");
  for (const auto& module : modules) {
    // Every module stands for one "submodule.<name>.path" entry with its value.
    std::string key = "submodule." + module.name + ".path";
    bool found = std::ranges::any_of(entries, [&](const git::ConfigEntry& e) {
      return e.key == key && e.value == module.path;
    });
    fuzz::require(found, "module without its path entry", key);
    fuzz::require(!module.recorded.has_value(), "recorded set without an index");
    if (tree::is_safe_module_path(module.path)) {
      fuzz::require(!module.path.empty() && module.path.front() != '/' && module.path.front() != '-',
                    "unsafe path accepted", module.path);
    }
    if (tree::is_relative_url(module.url)) (void)tree::resolve_relative_url("https://host/group/app", module.url);
  }
  return 0;
}
