#pragma once
// Whether the copies of each repository that appears several times in the
// tree sit on the same commit.

#include <string>
#include <vector>

#include "check/findings.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::check {

// Prints every group whose copies are on different commits, with one issue
// per such group and a finding for it, and the hint to align them.
void check_duplicate_divergence(const tree::SubmoduleTree& tree, const RunContext& ctx,
                                std::vector<std::string>& issues, Findings& findings);

}  // namespace velkran::check
