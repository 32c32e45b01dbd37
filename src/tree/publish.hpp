#pragma once
// A parent is pushed only after the submodule commits it records: each is
// on the submodule's remote already, or its copy's branch is pushed first.

#include <filesystem>
#include <string>
#include <vector>

#include "error.hpp"
#include "git/push.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

// For every initialised submodule of the repository at `parent_dir` (shown as
// `parent_label`): the commit `parent_ref` records for it must be on a branch
// of `remote` in some copy of that repository. A missing one is pushed from
// the copy at that path when its current branch holds it (without force, so
// only a fast-forward); otherwise, or when that push fails, the answer is an
// error naming the submodule and the commit.
Result<> publish_recorded(const SubmoduleTree& tree, const std::filesystem::path& parent_dir,
                          const std::string& parent_label, const std::string& parent_ref,
                          const std::string& remote, std::vector<git::MergeRequestLink>& links);

}  // namespace velkran::tree
