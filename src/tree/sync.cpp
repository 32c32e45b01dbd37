#include "tree/sync.hpp"

#include <string>
#include <vector>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "tree/align.hpp"
#include "tree/groups.hpp"

namespace velkran::tree {

namespace fs = std::filesystem;
using console::paint;

namespace {

// The commit a copy is on: HEAD of a clone, or the pointer its parent records
// for a copy that is not cloned. Empty when it cannot be read.
std::string copy_commit(const SubmoduleNode& node) {
  if (node.initialized) return git::head_commit(node.dir).value_or("");
  return node.recorded;
}

// How one copy is brought to the canonical copy's commit (or would be, on a dry run).
struct CopyMove {
  const SubmoduleNode& canonical;
  const std::string& commit;
  bool dry_run;
  std::string arrow;  // the mark of a line that moves a copy
};

// Moves one copy now at `current` (a clone checked out, or the pointer its
// parent records where it is not cloned); true when it moved.
Result<bool> move_copy(const SubmoduleNode& node, const std::string& current, const CopyMove& move) {
  const std::string short_new = git::short_commit(move.commit);
  std::string path = paint(node.rel_path, console::bold);
  std::string old_short = paint(git::short_commit(current), console::red);
  std::string new_short = paint(short_new, console::green);
  if (node.initialized) {
    if (current == move.commit) {
      if (console::verbose()) console::print("  {} {} — already at {}\n", paint("✔", console::green), path, short_new);
      return false;
    }
    if (move.dry_run) {
      console::print("  {} {} — would checkout {} → {} (dry run)\n", move.arrow, path, old_short, new_short);
      return false;
    }
    console::print("  {} {} — {} → {}\n", move.arrow, path, old_short, new_short);
    return align(node, move.canonical.dir, move.commit, policies::sync_copy);
  }
  if (current == move.commit) {
    if (console::verbose()) {
      console::print("  {} {} — pointer already at {} (not cloned)\n", paint("✔", console::green), path, short_new);
    }
    return false;
  }
  if (move.dry_run) {
    console::print("  {} {} — would update pointer {} → {} (not cloned, dry run)\n", move.arrow, path, old_short,
                   new_short);
    return false;
  }
  console::print("  {} {} — pointer {} → {} (not cloned)\n", move.arrow, path, old_short, new_short);
  TRY(git::stage_pointer(node.parent_dir, node.path, move.commit));
  return true;
}

// Brings the copies of one group to its canonical copy's commit, noting
// what it found and did in `seen` and `outcome`.
Result<> sync_group(const SubmoduleTree& tree, const CopyGroup& group, bool dry_run, GroupSync& seen,
                    SyncOutcome& outcome) {
  const std::string& key = group.key;
  const std::size_t canonical_at = group.canonical;
  const SubmoduleNode& canonical = tree.nodes[canonical_at];
  seen.key = key;
  seen.canonical = canonical_at;
  for (std::size_t member : group.members) {
    if (member != canonical_at) seen.copies.push_back({member, "", CopySync::Action::None});
  }
  if (!canonical.initialized) {
    seen.state = GroupSync::State::CanonicalNotInitialized;
    if (console::verbose()) {
      console::print("  {} {} — canonical copy not initialized, skipping group\n", paint("⚠", console::yellow),
                     paint(key, console::dim));
    }
    return {};
  }

  TRY_ASSIGN(auto head, git::head_commit(canonical.dir));
  const std::string& commit = head;
  const std::string short_new = git::short_commit(commit);
  seen.commit = commit;

  // Each copy is read once: moving one copy leaves the others' commits alone.
  std::vector<std::string> currents;
  bool in_sync = true;
  for (std::size_t member : group.members) {
    currents.push_back(member == canonical_at ? commit : copy_commit(tree.nodes[member]));
    if (currents.back().empty() || currents.back() != commit) in_sync = false;
  }
  // The other copies, in group order, as the report shows them.
  auto copy = seen.copies.begin();
  for (std::size_t at = 0; at < group.members.size(); ++at) {
    if (group.members[at] != canonical_at) (copy++)->commit = currents[at];
  }
  if (in_sync) {
    if (console::verbose()) {
      console::print("  {} {} — all {} copies already on {}\n", paint("✔", console::green), paint(key, console::dim),
                     group.members.size(), short_new);
    }
    return {};
  }

  ++outcome.groups_out_of_sync;
  seen.state = GroupSync::State::OutOfSync;
  seen.subject = git::head_subject(canonical.dir).value_or("");
  std::string subject = git::short_subject(seen.subject);
  console::print("\n{} {} (canonical: {} @ {} {})\n", paint("⚙", console::cyan | console::bold),
                 paint(key, console::bold), paint(canonical.rel_path, console::green),
                 paint(short_new, console::yellow), paint(subject, console::dim));

  const CopyMove move{canonical, commit, dry_run, paint("▸", dry_run ? console::yellow : console::cyan)};
  copy = seen.copies.begin();
  for (std::size_t at = 0; at < group.members.size(); ++at) {
    const std::size_t member = group.members[at];
    if (member == canonical_at) continue;
    const SubmoduleNode& node = tree.nodes[member];
    if (currents[at] != commit) {
      copy->action = node.initialized ? CopySync::Action::Checkout : CopySync::Action::UpdatePointer;
    }
    ++copy;
    TRY_ASSIGN(auto moved, move_copy(node, currents[at], move));
    if (moved) ++outcome.members_synced;
  }
  return {};
}

// The closing lines of a sync.
void print_sync_summary(const SyncOutcome& outcome, bool dry_run) {
  console::print("\n");
  if (outcome.groups_out_of_sync == 0) {
    console::print("{} All duplicate submodules are already in sync!\n", paint("✔", console::green | console::bold));
  } else if (dry_run) {
    console::print("{} {} groups out of sync (dry run — no changes made)\n", paint("ℹ", console::cyan),
                   outcome.groups_out_of_sync);
    console::print("  Run {} to apply changes\n", paint("velkran sync", console::bold));
  } else {
    console::print("{} Synced {} submodules across {} groups\n", paint("✔", console::green | console::bold),
                   outcome.members_synced, outcome.groups_out_of_sync);
    console::print("  Submodule pointers have been staged in parent repos.\n");
    console::print("  Review with {} and commit when ready.\n", paint("velkran status", console::bold));
  }
}

}  // namespace

Result<SyncOutcome> sync_tree(const SubmoduleTree& tree, bool dry_run) {
  SyncOutcome outcome;
  for (const CopyGroup* group : duplicate_groups(tree)) {
    TRY(sync_group(tree, *group, dry_run, outcome.groups.emplace_back(), outcome));
  }
  print_sync_summary(outcome, dry_run);
  return outcome;
}

Result<SyncOutcome> sync_root(const RunContext& ctx, bool dry_run, SubmoduleTree* built) {
  TRY_ASSIGN(auto tree, dry_run ? announce_discovery(ctx) : announce_discovery_to_change(ctx));
  auto outcome = sync_tree(tree, dry_run);
  if (built != nullptr) *built = std::move(tree);
  return outcome;
}

}  // namespace velkran::tree
