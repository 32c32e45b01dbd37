#include "platform/owner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace velkran::platform {

bool owned_by_current_user(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  uid_t user = ::geteuid();
  if (user == 0 && std::getenv("SUDO_UID") != nullptr) return false;
  return info.st_uid == user;
}

}  // namespace velkran::platform
