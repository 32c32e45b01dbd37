#include "platform/file_io.hpp"

#include "platform/links.hpp"

namespace velkran::platform {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

fs::path replacement_target(const fs::path& path) {
  fs::path current = path;
  // Follow a chain of links (a bounded number, against loops) to the file.
  for (int hops = 0; hops < 40 && platform::is_symlink(current); ++hops) {
    auto link = platform::read_symlink(current);
    if (!link) return current;
    current = link->is_absolute() ? *link : current.parent_path() / *link;
  }
  return current;
}

}  // namespace velkran::platform
