#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/os_error.hpp"

namespace velkran::platform {

namespace fs = std::filesystem;

namespace {

// Writes all of `text` to `fd`, retrying short writes and interruptions.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string content;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return os_error(code);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

Result<> replace_file_content(const fs::path& path, std::string_view text, bool owner_only) {
  fs::path target = replacement_target(path);

  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat old {};
  if (!owner_only && ::stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;

  std::string name = target.filename().string();
  name.insert(0, 1, '.');
  name.append(".tmp-XXXXXX");
  std::string temp = (target.parent_path() / name).string();
  // mkostemp creates the file with mode 0600, so the text is never readable by others.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return os_error(errno);

  int code = 0;
  if (::fchmod(fd, mode) != 0) code = errno;
  if (code == 0) code = write_all(fd, text);
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temp.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temp.c_str());
    return os_error(code);
  }
  return {};
}

}  // namespace velkran::platform
