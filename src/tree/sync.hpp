#pragma once
// Aligning duplicate copies with their canonical copy: the sync command, and
// the commands that leave copies apart (forced checkout, merge).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

// What sync found, and did or would do, for one copy of a group.
struct CopySync {
  enum class Action { None, Checkout, UpdatePointer };
  std::size_t node = 0;
  std::string commit;  // the commit it was on; empty when unknown or not read
  Action action = Action::None;
};

// One duplicate group as sync saw it.
struct GroupSync {
  enum class State { CanonicalNotInitialized, InSync, OutOfSync };
  std::string key;        // the normalised URL
  std::size_t canonical = 0;
  std::string commit;     // the canonical copy's commit; empty when it is not initialised
  std::string subject;    // of that commit, read only for a group out of sync
  State state = State::InSync;
  std::vector<CopySync> copies;  // the other copies, in group order
};

struct SyncOutcome {
  std::uint32_t groups_out_of_sync = 0;
  std::uint32_t members_synced = 0;
  std::vector<GroupSync> groups;  // every duplicate group, in tree order
};

// Moves every copy of each duplicate group of `tree` to its canonical copy's
// commit and stages the new pointers in the parents (only reports in a dry
// run); prints the per-group lines and the closing summary.
Result<SyncOutcome> sync_tree(const SubmoduleTree& tree, bool dry_run);

// Builds the tree of the run's root (announcing it) and runs sync_tree on it;
// the tree is left in `built` when given.
Result<SyncOutcome> sync_root(const RunContext& ctx, bool dry_run, SubmoduleTree* built = nullptr);


}  // namespace velkran::tree
