#pragma once
// The configuration files: a global file in the home directory and a
// project-local ".velkran.toml" in the root, merged key by key with the local
// file winning. Nothing is cached; every call reads the files anew.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "error.hpp"

namespace velkran::config {

// HOME/.config/velkran/config.toml (HOME, else USERPROFILE), or the
// "Cannot determine home directory" error.
Result<std::filesystem::path> global_config_path();

// root/.velkran.toml, exactly in root (no search upward).
std::filesystem::path local_config_path(const std::filesystem::path& root);

// Reads and parses one configuration file.
Result<Config> load_config_file(const std::filesystem::path& path);

// The merged configuration for `root`: the global file, then the project-local
// file over it. Absent files (and an undeterminable home) add nothing; a file
// that is broken or cannot be looked at, at either level, is an error.
Result<Config> load_merged_config(const std::filesystem::path& root);

// Which file a merged value comes from.
enum class Origin { Global, Project };

// One merged value and the file it comes from.
struct Setting {
  std::string key;  // section.field
  std::string value;
  Origin origin;
};

// The merged values of `root` sorted by section and field, each with the file
// that wins for it; the same files and errors as load_merged_config.
Result<std::vector<Setting>> list_settings(const std::filesystem::path& root);

// Sets `key` to `value` in the file at `path` (only that file is read) and
// rewrites the file sorted by section and field. A file that then holds a
// secret is made owner-only.
Result<> set_config_value(const std::filesystem::path& path, std::string_view key, std::string_view value);

// Removes `key` from the file at `path` (only that file is read) and
// rewrites the file; a section left empty goes too. Returns false, writing
// nothing, when the file does not hold the key.
Result<bool> unset_config_value(const std::filesystem::path& path, std::string_view key);

}  // namespace velkran::config
