#pragma once
// Whether the copies of each repository that appears several times in the
// tree sit on the same commit.

#include <string>
#include <vector>

#include "check/findings.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::check {

// One copy of a duplicated repository as the divergence report shows it.
struct CopyInfo {
  std::string label;
  std::string commit;
  std::string subject;
  bool canonical = false;
};

// The copies of one group, in group order; a copy that is not cloned and
// whose pointer cannot be read is left out.
std::vector<CopyInfo> copy_infos(const tree::SubmoduleTree& tree, const std::vector<std::size_t>& members);

// Whether at least two copies are listed and some differs from the first.
bool copies_diverge(const std::vector<CopyInfo>& copies);

// Prints every group whose copies are on different commits, with one issue
// per such group and a finding for it, and the hint to align them.
void check_duplicate_divergence(const tree::SubmoduleTree& tree, const RunContext& ctx,
                                std::vector<std::string>& issues, Findings& findings);

}  // namespace velkran::check
