#pragma once
// Repairing submodules whose recorded commit is on no remote branch: each is
// reset to its branch's remote tip, its other copies follow, and the parents'
// pointers are staged for the user to commit.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "check/states.hpp"
#include "error.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::check {

// Resets every entry of `repairs` to its remote branch tip and stages the
// pointer; aligns the other copies of what it reset; drops the issues of the
// submodules it fixed from `issues`.
Result<> repair_missing_commits(const tree::SubmoduleTree& tree, const std::vector<RepairEntry>& repairs,
                                std::vector<std::string>& issues);

// Moves the cloned copies of every duplicate group holding a fixed node to
// the reference copy's HEAD and stages their pointers.
Result<> align_fixed_duplicates(const tree::SubmoduleTree& tree, const std::set<std::size_t>& fixed);

}  // namespace velkran::check
