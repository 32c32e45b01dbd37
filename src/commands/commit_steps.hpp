#pragma once
// Per-repository steps of a commit: the staged-changes question and putting a
// detached submodule on a branch before it is committed.

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

namespace velkran::commands {

// Whether the index of the repository at `dir` differs from HEAD.
Result<bool> has_staged_changes(const std::filesystem::path& dir);

// Puts a detached repository on the root's branch ("checkout -B"); with no
// root branch it stays detached. A repository on a branch is left alone.
Result<> ensure_branch_for_commit(const std::filesystem::path& dir, const std::string& rel_path,
                                  const std::optional<std::string>& root_branch, bool verbose);

}  // namespace velkran::commands
