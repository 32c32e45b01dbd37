#pragma once
// The report of duplicate copies left on different commits.

#include "tree/tree.hpp"

namespace velkran::tree {

// Prints every duplicate group whose cloned copies are on different commits,
// marking the canonical copy, and the hint to run sync once.
void report_duplicate_commits(const SubmoduleTree& tree);

}  // namespace velkran::tree
