#pragma once
// Small questions and branch moves asked of one repository, each one or two
// git calls through the runner.

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

namespace velkran::git {

// The current branch's short name; empty when HEAD is detached or git fails.
std::string current_branch(const std::filesystem::path& dir);

// The full commit id of HEAD; empty when there is none.
std::string head_commit(const std::filesystem::path& dir);

// The URL of the remote "origin"; empty when there is none.
std::string remote_url(const std::filesystem::path& dir);

// Whether a merge is in progress (MERGE_HEAD exists).
bool merge_in_progress(const std::filesystem::path& dir);

// Whether `branch` exists on `remote` (contacts the remote).
bool remote_branch_exists(const std::filesystem::path& dir, const std::string& remote,
                          const std::string& branch);

// The branch the remote's HEAD points at as recorded locally; empty when not
// recorded, nullopt when git cannot start.
std::optional<std::string> remote_default_branch(const std::filesystem::path& dir,
                                                 const std::string& remote);

// Whether tracked files have changes, staged or not.
Result<bool> has_tracked_changes(const std::filesystem::path& dir);

// The commit that the repository at `repo_dir` records for its submodule at
// `path` (index first, then HEAD).
Result<std::string> recorded_commit(const std::filesystem::path& repo_dir, const std::string& path);

// Switches to `branch`, creating it at the current commit when needed.
Result<> switch_branch(const std::filesystem::path& dir, const std::string& branch, bool verbose);

// Checks out `branch`, creating it to track `remote`/`branch` when needed.
Result<> checkout_tracking(const std::filesystem::path& dir, const std::string& branch,
                           const std::string& remote, bool verbose);

}  // namespace velkran::git
