#pragma once
// Fetching a commit that another copy of the same repository already has.

#include <filesystem>
#include <string>

#include "git/runner.hpp"

namespace velkran::commands {

// The git arguments that fetch `commit` from the copy at `source_dir` into a
// copy git runs in. The source is named by its absolute path: git resolves a
// relative one from inside the receiving copy.
git::Args fetch_from_copy_args(const std::filesystem::path& source_dir, const std::string& commit);

}  // namespace velkran::commands
