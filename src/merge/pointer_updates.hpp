#pragma once
// Committing submodule pointers that moved in a repository's working tree.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace velkran::merge {

// The paths of the added or modified gitlinks in `git diff --raw` output.
std::vector<std::string> changed_gitlinks(std::string_view raw_diff);

// Stages every submodule whose checked-out commit differs from HEAD's record
// and commits those pointers alone; yields whether it committed. Whatever
// else was staged stays staged.
Result<bool> commit_pointer_updates(const std::filesystem::path& dir);

}  // namespace velkran::merge
