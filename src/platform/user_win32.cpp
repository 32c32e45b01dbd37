#include "platform/user_win32.hpp"

namespace velkran::platform {

std::unique_ptr<char[]> current_token_user() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto record = std::make_unique<char[]>(size);
  bool ok = ::GetTokenInformation(token, TokenUser, record.get(), size, &size);
  ::CloseHandle(token);
  if (!ok) return nullptr;
  return record;
}

}  // namespace velkran::platform
