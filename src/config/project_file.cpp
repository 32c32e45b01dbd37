#include "config/project_file.hpp"

#include <system_error>

#include "config/config.hpp"
#include "platform/file_io.hpp"
#include "config/secret.hpp"
#include "config/store.hpp"
#include "git/exclude.hpp"
#include "text.hpp"

namespace velkran::config {

namespace fs = std::filesystem;

namespace {

// Adds the line `pattern` to the exclude list at `file` unless it is there.
Result<> add_exclude_line(const fs::path& file, const std::string& pattern) {
  std::string content;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    TRY_ASSIGN(auto read, platform::read_whole_file(file));
    content = std::move(read);
  } else if (fs::create_directories(file.parent_path(), ec); ec) {
    return fail("{}", ec.message());
  }
  for (std::string_view line : text::lines(content)) {
    if (line == pattern) return {};
  }
  if (!content.empty() && !content.ends_with('\n')) content += '\n';
  content += pattern + "\n";
  return platform::replace_file_content(file, content);
}

}  // namespace

Result<> guard_project_file(const fs::path& root, std::string_view key) {
  const fs::path file = local_config_path(root);
  const std::string name = file.filename().string();
  if (!split_config_key(key)) return {};  // refused when the value is set

  // git is asked in the root, so a root that does not exist yet is made first,
  // as setting the value would make it.
  std::error_code ec;
  if (!root.empty() && !fs::is_directory(root, ec)) {
    if (fs::create_directories(root, ec); ec) {
      return std::unexpected(
          Error{fmt::format("Failed to create config directory: {}", root.string()), {ec.message()}});
    }
  }

  if (is_secret_key(key)) {
    TRY_ASSIGN(auto tracked, git::is_tracked(root, name));
    if (tracked) {
      return fail(
          "Refusing to write {} into {}: git tracks that file, so the secret would be committed\n"
          "Keep it in your own configuration instead: velkran config set --global {} <value>",
          key, file.string(), key);
    }
  }

  if (fs::exists(fs::symlink_status(file, ec))) return {};
  TRY_ASSIGN(auto exclude, git::exclude_file(root));
  if (!exclude) return {};  // not in a working copy: nothing can commit it
  return with_context(add_exclude_line((exclude)->path, git::exclude_pattern((exclude)->prefix, name)),
                      fmt::format("Failed to add {} to {}", file.string(), (exclude)->path.string()));
}

}  // namespace velkran::config
