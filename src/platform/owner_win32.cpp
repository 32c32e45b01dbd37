#include "platform/owner.hpp"

#include <windows.h>
#include <aclapi.h>

#include <memory>

namespace velkran::platform {

namespace {

// The security identifier of the user this process runs as; empty when unknown.
std::unique_ptr<char[]> current_user() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<char[]>(size);
  bool ok = ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  ::CloseHandle(token);
  if (!ok) return nullptr;
  return buffer;
}

}  // namespace

bool owned_by_current_user(const std::filesystem::path& path) {
  static const std::unique_ptr<char[]> user = current_user();
  if (!user) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                         nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return false;
  bool same = owner != nullptr && ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid);
  ::LocalFree(descriptor);
  return same;
}

}  // namespace velkran::platform
