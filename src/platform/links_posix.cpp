#include "platform/links.hpp"

#include <system_error>

namespace velkran::platform {

namespace fs = std::filesystem;

bool is_symlink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

Result<fs::path> read_symlink(const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::read_symlink(path, ec);
  if (ec) return fail("{}", ec.message());
  return target;
}

Result<> create_symlink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec) return fail("{}", ec.message());
  return {};
}

}  // namespace velkran::platform
