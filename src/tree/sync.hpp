#pragma once
// Aligning duplicate copies with their canonical copy: the sync command, and
// the commands that leave copies apart (forced checkout, merge).

#include <cstdint>
#include <filesystem>

#include "error.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

struct SyncCounts {
  std::uint32_t groups_out_of_sync = 0;
  std::uint32_t members_synced = 0;
};

// Moves every copy of each duplicate group of `tree` to its canonical copy's
// commit and stages the new pointers in the parents (only reports in a dry
// run); prints the per-group lines and the closing summary.
Result<SyncCounts> sync_tree(const SubmoduleTree& tree, bool dry_run, const RunContext& ctx);

// Builds the tree of the run's root (announcing it) and runs sync_tree on it.
Result<SyncCounts> sync_root(const RunContext& ctx, bool dry_run);

// Discovers the tree of the run's root as sync_root does, announcing it the
// same way, and hands it back for the caller to use after the sync.
Result<SubmoduleTree> announce_discovery(const RunContext& ctx);

}  // namespace velkran::tree
