#pragma once
// Maps a user's path to the repository that owns it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace velkran::tree
