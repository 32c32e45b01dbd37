#include "config/store.hpp"

#include <string>
#include <system_error>

#include "platform/file_io.hpp"
#include "platform/path.hpp"
#include "config/home.hpp"
#include "config/secret.hpp"
#include "config/toml_codec.hpp"
#include "text.hpp"

namespace velkran::config {

namespace fs = std::filesystem;

namespace {

// Whether the file at `path` exists. A missing file or directory on the way
// means no; a path that cannot be looked at (a directory that may not be
// searched) is an error naming the file, so its settings are never skipped
// unnoticed.
Result<bool> file_exists(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!ec) return fs::exists(status);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
  return std::unexpected(Error{fmt::format("Failed to read config: {}", path.string()), {ec.message()}});
}

// Whether any setting of `config` is a secret.
bool holds_secret(const Config& config) {
  for (const auto& [section, fields] : config.sections) {
    for (const auto& [field, value] : fields) {
      if (is_secret_key(section + "." + field)) return true;
    }
  }
  return false;
}

// The file at `path`, or an empty configuration when there is none.
Result<Config> load_if_present(const fs::path& path) {
  TRY_ASSIGN(auto exists, file_exists(path));
  if (!exists) return Config{};
  return load_config_file(path);
}

// Merges the file at `path` into `config` when it exists.
Result<> merge_file(Config& config, const fs::path& path) {
  TRY_ASSIGN(auto layer, load_if_present(path));
  merge_config(config, layer);
  return {};
}

// Writes `config` to `path`, creating its directory; the file is owner-only
// when it holds a secret.
Result<> write_config(const fs::path& path, const Config& config) {
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      return std::unexpected(Error{fmt::format("Failed to create config directory: {}", platform::from_path(parent)),
                                   {ec.message()}});
    }
  }

  auto text = serialize_config(config);
  if (!text) return std::unexpected(std::move(text.error()).wrap("Failed to serialize config to TOML"));

  return with_context(platform::replace_file_content(path, *text, holds_secret(config)), fmt::format("Failed to write config: {}", platform::from_path(path)));
}

}  // namespace

Result<fs::path> global_config_path() {
  TRY_ASSIGN(auto home, home_directory());
  return home / ".config" / "velkran" / "config.toml";
}

fs::path local_config_path(const fs::path& root) { return root / ".velkran.toml"; }

Result<Config> load_config_file(const fs::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()).wrap(fmt::format("Failed to read config: {}", platform::from_path(path))));
  if (text::from_utf8_lossy(*bytes) != *bytes) {
    return std::unexpected(Error{fmt::format("Failed to read config: {}", platform::from_path(path)),
                                 {"the file is not valid UTF-8"}});
  }
  return with_context(parse_config_text(*bytes), fmt::format("Failed to parse config: {}", platform::from_path(path)));
}

Result<Config> load_merged_config(const fs::path& root) {
  Config config;
  if (auto global = global_config_path()) {
    TRY(merge_file(config, *global));
  }
  if (auto merged = merge_file(config, local_config_path(root)); !merged) {
    return std::unexpected(std::move(merged.error()));
  }
  return config;
}

Result<std::vector<Setting>> list_settings(const fs::path& root) {
  Config global;
  if (auto path = global_config_path()) {
    TRY_ASSIGN(auto loaded, load_if_present(*path));
    global = std::move(loaded);
  }
  TRY_ASSIGN(auto project, load_if_present(local_config_path(root)));

  Config merged = global;
  merge_config(merged, project);
  std::vector<Setting> settings;
  for (const auto& [section, fields] : merged.sections) {
    auto local = project.sections.find(section);
    for (const auto& [field, value] : fields) {
      bool from_project = local != project.sections.end() && local->second.contains(field);
      settings.push_back({section + "." + field, value, from_project ? Origin::Project : Origin::Global});
    }
  }
  return settings;
}

Result<> set_config_value(const fs::path& path, std::string_view key, std::string_view value) {
  TRY_ASSIGN(auto config, load_if_present(path));

  auto parts = split_config_key(key);
  if (!parts) return fail("Invalid key '{}'. Use section.field format (e.g. gitlab.token)", key);
  config.sections[parts->first][parts->second] = std::string(value);
  return write_config(path, config);
}

Result<bool> unset_config_value(const fs::path& path, std::string_view key) {
  auto parts = split_config_key(key);
  if (!parts) return fail("Invalid key '{}'. Use section.field format (e.g. gitlab.token)", key);
  TRY_ASSIGN(auto config, load_if_present(path));

  auto section = config.sections.find(parts->first);
  if (section == config.sections.end() || section->second.erase(parts->second) == 0) return false;
  if (section->second.empty()) config.sections.erase(section);
  TRY(write_config(path, config));
  return true;
}

}  // namespace velkran::config
