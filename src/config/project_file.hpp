#pragma once
// The project-local configuration file lives in a working copy, beside files
// that get committed: keeping it, and the tokens in it, out of git.

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace velkran::config {

// Readies the project-local file of `root` for setting `key`: a secret key is
// refused when git tracks the file (with a hint to use --global), and a file
// about to be created is first added to the repository's exclude list.
Result<> guard_project_file(const std::filesystem::path& root, std::string_view key);

}  // namespace velkran::config
