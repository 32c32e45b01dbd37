#pragma once
// The account this program runs as, for the Windows files of the platform layer.

#include <windows.h>

#include <memory>

namespace velkran::platform {

// The TOKEN_USER record of this process (its `User.Sid` names the account);
// null when it cannot be read.
std::unique_ptr<char[]> current_token_user();

// The security identifier inside a record from current_token_user.
inline PSID user_sid(const std::unique_ptr<char[]>& record) {
  return reinterpret_cast<TOKEN_USER*>(record.get())->User.Sid;
}

}  // namespace velkran::platform
