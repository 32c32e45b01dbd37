#pragma once
// The order in which merge visits the submodule repositories: one clone per
// repository, every repository before those that hold a copy of it.

#include <cstddef>
#include <vector>

#include "tree/tree.hpp"

namespace velkran::merge {

// The initialised canonical copy of each repository, in discovery order.
std::vector<std::size_t> merge_candidates(const tree::SubmoduleTree& tree);

// The candidates in merge order: layer by layer, each layer deepest first, a
// repository after every repository of which it directly holds a copy.
// Candidates caught in a circle of such dependencies are left out.
std::vector<std::size_t> merge_order(const tree::SubmoduleTree& tree);

}  // namespace velkran::merge
