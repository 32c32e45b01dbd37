#include "platform/links.hpp"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <system_error>
#include <vector>

#include "platform/os_error.hpp"

namespace velkran::platform {

namespace fs = std::filesystem;

namespace {

// The symbolic-link form of the reparse data the file system keeps (the
// layout of REPARSE_DATA_BUFFER, which the user-mode headers do not carry).
struct SymlinkReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
  ULONG flags;
  WCHAR path_buffer[1];
};

constexpr ULONG kRelativeLink = 1;  // SYMLINK_FLAG_RELATIVE

}  // namespace

bool is_symlink(const fs::path& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

Result<fs::path> read_symlink(const fs::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error(::GetLastError());
  std::vector<std::byte> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  BOOL ok = ::DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &size, nullptr);
  DWORD code = ::GetLastError();
  ::CloseHandle(file);
  if (!ok) return os_error(code);
  const auto* data = reinterpret_cast<const SymlinkReparseData*>(buffer.data());
  if (data->tag != IO_REPARSE_TAG_SYMLINK) return fail("not a symbolic link");
  auto piece = [&](USHORT offset, USHORT length) {
    return std::wstring(data->path_buffer + offset / sizeof(WCHAR), length / sizeof(WCHAR));
  };
  std::wstring target = piece(data->print_offset, data->print_length);
  if (target.empty()) {
    target = piece(data->substitute_offset, data->substitute_length);
    if (!(data->flags & kRelativeLink) && target.starts_with(L"\\??\\")) target.erase(0, 4);
  }
  return fs::path(target);
}

Result<> create_symlink(const fs::path& target, const fs::path& link) {
  fs::path resolved = target.is_absolute() ? target : link.parent_path() / target;
  DWORD attributes = ::GetFileAttributesW(resolved.c_str());
  DWORD flags = 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  fs::path native_target = target;
  native_target.make_preferred();
  // Developer mode lets an unprivileged user create links; older systems
  // reject the flag itself.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (::CreateSymbolicLinkW(link.c_str(), native_target.c_str(), flags | kUnprivileged)) return {};
  DWORD code = ::GetLastError();
  if (code == ERROR_INVALID_PARAMETER &&
      ::CreateSymbolicLinkW(link.c_str(), native_target.c_str(), flags)) {
    return {};
  }
  if (code == ERROR_INVALID_PARAMETER) code = ::GetLastError();
  return os_error(code);
}

}  // namespace velkran::platform
