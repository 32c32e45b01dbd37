#pragma once
// Who owns a file, as far as git's check for repositories of other users
// needs to know.

#include <filesystem>

namespace velkran::platform {

// Whether `path` (not followed when it is a link) belongs to the user this
// program runs as. False when that cannot be told, and when running as root
// on behalf of another user (sudo), where git compares with that user instead.
bool owned_by_current_user(const std::filesystem::path& path);

}  // namespace velkran::platform
