#pragma once
// Maps a user's path to the repository that owns it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

struct PathOwner {
  std::optional<std::size_t> node;   // nullopt: the root repository
  std::filesystem::path repo_dir;    // the owner's directory
  std::string inner_path;            // path relative to the owner ("." = the submodule itself)
};

// The path from the root ("/" separated) of a path as the user typed it.
Result<std::string> path_from_root(const std::filesystem::path& root, const std::string& user_path);

// The deepest initialised submodule containing `rel` (a path from the root),
// or the root.
PathOwner find_owner(const SubmoduleTree& tree, const std::string& rel);

// One "git add" that staging a path takes: everything under `pathspec` in one
// repository, leaving out the pointers of its submodules in `kept_pointers`.
struct StageStep {
  std::string label;                        // "root" or the repository's path from the root
  std::filesystem::path repo_dir;
  std::string pathspec;                     // relative to the repository; "." for all of it
  std::vector<std::string> kept_pointers;   // its submodules' paths under `pathspec`
};

// The adds that stage new, changed and deleted files under `rel` (a path from
// the root) in the repositories that own them: the owner's part, then each
// initialised submodule below `rel` as a whole. A submodule's pointer is
// staged only where `rel` names that submodule itself (in its parent, last).
std::vector<StageStep> staging_steps(const SubmoduleTree& tree, const std::string& rel);

}  // namespace velkran::tree
