#include "platform/file_io.hpp"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <system_error>

#include "platform/path.hpp"
#include "platform/user_win32.hpp"
#include "platform/os_error.hpp"

namespace velkran::platform {

namespace fs = std::filesystem;

namespace {

// Security attributes that give the current user alone access to a new file:
// the Windows form of mode 0600.
class OwnerOnly {
 public:
  OwnerOnly() {
    auto user = current_token_user();
    wchar_t* sid = nullptr;
    if (!user || !::ConvertSidToStringSidW(user_sid(user), &sid)) return;
    // Protected (nothing inherited), one entry: full access for the user.
    std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                               nullptr)) {
      attributes_ = {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
    }
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  ~OwnerOnly() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  // Null (inherited access) when the descriptor could not be made.
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

Result<std::string> read_whole_file(const fs::path& path) {
  const fs::path extended = extended_length(path);
  HANDLE file = ::CreateFileW(extended.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // Windows refuses a directory as "Access denied"; say what it is, as POSIX does.
    DWORD attributes = ::GetFileAttributesW(extended.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return fail("Is a directory");
    }
    return os_error(code);
  }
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

Result<> replace_file_content(const fs::path& path, std::string_view text, bool owner_only_wanted) {
  fs::path target = extended_length(replacement_target(path));
  fs::path temp = target;
  temp += L".tmp-" + std::to_wstring(::GetCurrentProcessId());

  // The text is never readable by others, not even in the temporary file.
  OwnerOnly owner_only;
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, owner_only.get(), CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (code == 0) {
    // A file that exists keeps its access list (ReplaceFileW keeps the
    // replaced file's) unless owner-only access is asked for; a new one keeps
    // the temporary file's, owner-only.
    bool exists = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    bool moved = exists && !owner_only_wanted
                     ? ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                      nullptr, nullptr)
                     : ::MoveFileExW(temp.c_str(), target.c_str(),
                                     MOVEFILE_WRITE_THROUGH | (exists ? MOVEFILE_REPLACE_EXISTING : 0));
    if (!moved) code = ::GetLastError();
  }
  if (code != 0) {
    ::DeleteFileW(temp.c_str());
    return os_error(code);
  }
  return {};
}

}  // namespace velkran::platform
