#pragma once
// Merging a remote branch into one repository of the tree.

#include <filesystem>
#include <string>

#include "error.hpp"
#include "merge/outcome.hpp"

namespace velkran::merge {

// Merges `remote`/`name` into the branch checked out in `dir`, re-attaching a
// detached HEAD to `root_branch` first and committing pending submodule
// pointer updates; conflicts on gitlinks alone are resolved here.
Result<MergeOutcome> merge_repository(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& remote, const std::string& root_branch);

}  // namespace velkran::merge
