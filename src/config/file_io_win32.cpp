#include "config/file_io.hpp"

#include <windows.h>

#include <system_error>

namespace velkran::config {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> os_error(DWORD code) {
  return fail("{}", std::system_category().message(static_cast<int>(code)));
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error(::GetLastError());
  std::string content;
  char buffer[16384];
  while (true) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      DWORD code = ::GetLastError();
      ::CloseHandle(file);
      return os_error(code);
    }
    if (read == 0) break;
    content.append(buffer, read);
  }
  ::CloseHandle(file);
  return content;
}

// Windows files take the access rules of their directory; `owner_only` has no
// mode bits to set here.
Result<> replace_file_content(const fs::path& path, std::string_view text, bool) {
  fs::path target = replacement_target(path);
  fs::path temp = target;
  temp += L".tmp-" + std::to_wstring(::GetCurrentProcessId());

  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error(::GetLastError());
  DWORD code = 0;
  while (!text.empty() && code == 0) {
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      code = ::GetLastError();
    } else {
      text.remove_prefix(written);
    }
  }
  if (code == 0 && !::FlushFileBuffers(file)) code = ::GetLastError();
  ::CloseHandle(file);
  if (code == 0 &&
      !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = ::GetLastError();
  }
  if (code != 0) {
    ::DeleteFileW(temp.c_str());
    return os_error(code);
  }
  return {};
}

}  // namespace velkran::config
