#pragma once
// Whole-file reading and crash-safe replacing of small files. Errors carry the
// operating system's message only; callers add the context.

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velkran::platform {

// Whether anything is at `path`: a file, a directory or a symbolic link, even
// one that points nowhere (the link itself is not followed); false when the
// entry cannot be examined.
bool entry_exists(const std::filesystem::path& path);

// Reads the whole file at `path` as bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Makes `text` the whole content of `path`: writes a temporary file in the same
// directory and renames it over `path`, so a failure leaves the old content in
// place. A new file is readable and writable by its owner only; a replaced file
// keeps its permissions unless `owner_only` asks for owner-only ones (a file
// holding a secret). When `path` is a symbolic link, the file it points to is
// replaced and the link stays.
Result<> replace_file_content(const std::filesystem::path& path, std::string_view text,
                              bool owner_only = false);

// The file that replacing `path` writes: the target of a symbolic link
// (existing or not yet), else `path` itself.
std::filesystem::path replacement_target(const std::filesystem::path& path);

}  // namespace velkran::platform
