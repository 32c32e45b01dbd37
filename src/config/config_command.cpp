/*
 * Carries out setting, reading, removing and listing configuration values for the command line. A
 * write goes to a single file, global or project, while a read looks at the merged configuration,
 * so a value removed from one file may still be found through the other. Printed values pass
 * through displayed_value first. Reading and removing return false for a key that is not set and
 * keep errors for real failures.
 */
#include "config/config_command.hpp"

#include "config/project_file.hpp"
#include "config/secret.hpp"
#include "config/store.hpp"
#include "console.hpp"
#include "platform/path.hpp"

namespace velkran::config {

namespace fs = std::filesystem;

namespace {

// The file a write goes to: the global one, or the project's.
Result<fs::path> target_file(const fs::path& root, bool global) {
  if (global) return global_config_path();
  return local_config_path(root);
}

}  // namespace

Result<> run_set(const fs::path& root, const cli::ConfigSet& args) {
  TRY_ASSIGN(const fs::path target, target_file(root, args.global));
  if (!args.global) {
    // The guard covers project writes only and must run before the value is stored; its refusal
    // leaves the file as it was.
    if (auto guarded = guard_project_file(root, args.key); !guarded) return guarded;
  }
  if (auto set = set_config_value(target, args.key, args.value); !set) return set;
  console::print("{} {} = {} ({})\n", console::paint("✔", console::green | console::bold),
                 console::paint(args.key, console::bold), displayed_value(args.key, args.value),
                 platform::from_path(target));
  return {};
}

Result<bool> run_get(const fs::path& root, std::string_view key) {
  TRY_ASSIGN(auto config, load_merged_config(root));
  if (auto value = config_get(config, key)) {
    console::print("{}\n", displayed_value(key, *value));
    return true;
  }
  // The message goes to the error stream, so a script capturing the output gets nothing for a
  // missing key. A key without a usable dot, such as `core`, ends here too.
  console::eprint("{} Key '{}' not set\n", console::paint("✘", console::red | console::bold), key);
  return false;
}

Result<bool> run_unset(const fs::path& root, const cli::ConfigUnset& args) {
  TRY_ASSIGN(const fs::path target, target_file(root, args.global));
  TRY_ASSIGN(auto removed, unset_config_value(target, args.key));
  if (!removed) {
    console::eprint("{} Key '{}' not set in {}\n", console::paint("✘", console::red | console::bold), args.key,
                    platform::from_path(target));
    // Names the file searched, because the key may still be set in the other one.
    return false;
  }
  console::print("{} Removed {} ({})\n", console::paint("✔", console::green | console::bold),
                 console::paint(args.key, console::bold), platform::from_path(target));
  return true;
}

Result<> run_list(const fs::path& root) {
  TRY_ASSIGN(auto settings, list_settings(root));
  // An empty configuration is a normal result, answered with a hint and success.
  if (settings.empty()) {
    console::print("{}\n", console::paint("No configuration set.", console::dim));
    console::print("  Use {} to set a value\n", console::paint("velkran config set <key> <value>", console::bold));
    return {};
  }
  for (const auto& setting : settings) {
    const char* origin = setting.origin == Origin::Global ? "(global)" : "(project)";
    console::print("{} = {} {}\n", console::paint(setting.key, console::bold),
                   displayed_value(setting.key, setting.value), console::paint(origin, console::dim));
  }
  return {};
}

}  // namespace velkran::config
