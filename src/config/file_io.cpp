#include "config/file_io.hpp"

namespace velkran::config {

namespace fs = std::filesystem;

fs::path replacement_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path resolved = fs::canonical(path, ec);
  if (!ec) return resolved;
  // A link to a file not created yet: write where it points.
  fs::path link = fs::read_symlink(path, ec);
  if (ec) return path;
  return link.is_absolute() ? link : path.parent_path() / link;
}

}  // namespace velkran::config
