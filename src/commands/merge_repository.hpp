#pragma once
// Merging a remote branch into one repository of the tree.

#include <filesystem>
#include <string>

#include "commands/merge_outcome.hpp"
#include "error.hpp"

namespace velkran::commands {

// The full commit id of HEAD (empty without commits); an error only when git
// cannot be started.
Result<std::string> head_commit_or_error(const std::filesystem::path& dir);

// Merges `remote`/`name` into the branch checked out in `dir`, re-attaching a
// detached HEAD to `root_branch` first and committing pending submodule
// pointer updates; conflicts on gitlinks alone are resolved here.
Result<MergeOutcome> merge_repository(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& remote, const std::string& root_branch,
                                      bool verbose);

}  // namespace velkran::commands
