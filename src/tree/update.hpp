#pragma once
// Bringing submodules up to date: branches fast-forwarded from the remote,
// detached copies moved to the commit their parent records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

struct UpdateCounts {
  std::uint32_t pulled = 0;
  std::uint32_t synced_to_parent = 0;
  std::uint32_t skipped = 0;
  // Paths from the root of the branches that could not be fast-forwarded
  // (counted in `skipped` too).
  std::vector<std::string> not_updated;
};

// The non-zero counts as "N pulled, N synced to parent, N skipped", or
// "nothing to do".
std::string summary_text(const UpdateCounts& counts);

// Updates every initialised node (only `filter` and the nodes below it when
// given, by path from the root); a failed fast-forward is reported and
// skipped, a failed move to the parent's pointer ends the walk.
Result<UpdateCounts> update_submodules(const std::vector<SubmoduleNode>& nodes,
                                       const std::optional<std::string>& filter,
                                       const std::string& remote, const RunContext& ctx);

}  // namespace velkran::tree
