#pragma once
// Symbolic links, through the operating system's own calls (the standard
// library's are missing or blind to links on some Windows toolchains).

#include <filesystem>

#include "error.hpp"

namespace velkran::platform {

// Whether `path` itself is a symbolic link (the link is not followed).
bool is_symlink(const std::filesystem::path& path);

// The target recorded in the symbolic link at `path`, as written there.
Result<std::filesystem::path> read_symlink(const std::filesystem::path& path);

// Creates a symbolic link at `link` that points to `target`; a target that is
// a directory gets a directory link where the system tells the two apart.
Result<> create_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace velkran::platform
