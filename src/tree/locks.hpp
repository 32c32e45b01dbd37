#pragma once
// git's index lock: a git that was stopped while writing its index leaves
// index.lock behind, and every later git that would write the index fails.
// Commands that change repositories look for such files first, so that they
// stop before anything moves instead of half-way through the tree.

#include <filesystem>
#include <vector>

#include "error.hpp"
#include "tree/model.hpp"

namespace velkran::tree {

// The index.lock files of the repository at `root` and of the submodules git
// keeps below its git directory (`modules/`), read from the files alone.
std::vector<std::filesystem::path> root_index_locks(const std::filesystem::path& root);

// The index.lock files of the root and of every initialised submodule of `tree`.
std::vector<std::filesystem::path> tree_index_locks(const SubmoduleTree& tree);

// Fails when `locks` is not empty, naming each lock file and saying how to
// remove it once no git runs there.
Result<> refuse_index_locks(const std::vector<std::filesystem::path>& locks);

}  // namespace velkran::tree
