#pragma once
// Moving the other copies of a just-merged repository to its new commit.

#include <cstddef>
#include <string>

#include "tree/tree.hpp"

namespace velkran::commands {

// Checks out `head` (detached) in every initialised other copy of node
// `index` that is not on it yet, fetching it from the merged clone when the
// copy lacks it; a copy that cannot be moved is reported, never an error.
void sync_copies_after_merge(const tree::SubmoduleTree& tree, std::size_t index, const std::string& head,
                             bool verbose);

}  // namespace velkran::commands
