#include "platform/owner.hpp"

#include <windows.h>
#include <aclapi.h>

#include <memory>

#include "platform/user_win32.hpp"

namespace velkran::platform {

bool owned_by_current_user(const std::filesystem::path& path) {
  static const std::unique_ptr<char[]> user = current_token_user();
  if (!user) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                         nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return false;
  bool same = owner != nullptr && ::EqualSid(owner, user_sid(user));
  ::LocalFree(descriptor);
  return same;
}

}  // namespace velkran::platform
