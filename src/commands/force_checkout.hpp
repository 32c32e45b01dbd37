#pragma once
// The hard mode of checkout: the whole tree reset to the remote branch.

#include <filesystem>
#include <string>

#include "error.hpp"

namespace velkran::commands {

// Discards local changes everywhere: the root and every submodule that the
// remote has the branch for end exactly at `remote`/`branch`, the others at
// their recorded commits, and duplicate copies are then aligned.
Result<> force_checkout(const std::filesystem::path& root, const std::string& branch,
                        const std::string& remote, bool verbose);

}  // namespace velkran::commands
