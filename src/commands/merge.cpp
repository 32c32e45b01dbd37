// merge: merges a branch into every repository of the tree, each clone once,
// a repository before those holding a copy of it, the root last.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "merge/order.hpp"
#include "merge/pointer_updates.hpp"
#include "merge/repository.hpp"
#include "tree/follow.hpp"
#include "tree/groups.hpp"
#include "tree/sync.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;
using merge::MergeOutcome;
using Kind = MergeOutcome::Kind;

namespace {

struct Counters {
  std::uint32_t merged = 0;
  std::uint32_t up_to_date = 0;
  std::uint32_t skipped = 0;
  std::uint32_t without_branch = 0;  // skipped because the remote lacks the branch
  std::uint32_t repositories = 0;    // every repository that was visited
};

// The reason merge_repository gives for a remote without the branch.
std::string not_on_remote_reason(const std::string& name) { return fmt::format("'{}' not found on remote", name); }

Result<> abort_merges(const RunContext& ctx) {
  const fs::path& root = ctx.root;
  console::print("{}\n", paint("Aborting in-progress merges...", console::bold));
  TRY_ASSIGN(auto discovered, tree::discover(root, ctx.jobs));
  const tree::SubmoduleTree& tree = discovered;

  std::uint32_t aborted = 0;
  for (std::size_t index : tree::bottom_up_order(tree)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    if (!node.initialized || !git::merge_in_progress(node.dir)) continue;
    if (auto done = git::abort_merge(node.dir); !done) return done;
    console::print("  {} {} — merge aborted\n", paint("✔", console::green), node.rel_path);
    ++aborted;
  }
  if (git::merge_in_progress(root)) {
    if (auto done = git::abort_merge(root); !done) return done;
    console::print("  {} root — merge aborted\n", paint("✔", console::green));
    ++aborted;
  }

  console::print("\n");
  if (aborted > 0) {
    console::print("{} Aborted merge in {} repo(s)\n", paint("✔", console::green | console::bold), aborted);
  } else {
    console::print("{} No merges in progress\n", paint("ℹ", console::cyan));
  }
  return {};
}

// Fetches `remote` in `dir`; a failure never stops the merge.
void fetch_quietly(const fs::path& dir, const std::string& remote) {
  if (console::verbose()) {
    (void)git::fetch(dir, remote);
  } else {
    (void)git::git_succeeds(dir, {"fetch", "--", remote});
  }
}

// The clone to fetch for each repository, in discovery order: the canonical
// copy, which is the one merged, or the first clone when that copy is not
// cloned. Every copy has its own object store, so fetching any other copy
// would leave the merged one without the branch.
std::vector<std::size_t> clones_to_fetch(const tree::SubmoduleTree& tree) {
  std::set<std::string> taken;
  std::vector<std::size_t> chosen;
  for (std::size_t index = 0; index < tree.nodes.size(); ++index) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    if (!node.initialized) continue;
    const tree::CopyGroup* group = tree::group_of(tree, index);
    if (!taken.insert(node.key).second) continue;
    chosen.push_back(group && tree.nodes[group->canonical].initialized ? group->canonical : index);
  }
  std::ranges::sort(chosen);
  return chosen;
}

// Fetches the root and one clone of every repository.
void fetch_all(const RunContext& ctx, const tree::SubmoduleTree& tree, const std::string& remote) {
  console::print("\n{}\n", paint("Fetching latest from remote...", console::bold));
  console::print("  {} root\n", paint("↓", console::cyan));
  fetch_quietly(ctx.root, remote);
  for (std::size_t index : clones_to_fetch(tree)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    console::print("  {} {}\n", paint("↓", console::cyan), node.rel_path);
    fetch_quietly(node.dir, remote);
  }
}

// Counts a finished repository's outcome, printing the reason of a skip.
void count(Counters& counters, const MergeOutcome& outcome) {
  switch (outcome.kind) {
    case Kind::Merged:
      ++counters.merged;
      break;
    case Kind::UpToDate:
      ++counters.up_to_date;
      break;
    case Kind::Skipped:
      ++counters.skipped;
      console::print("  {} {}\n", paint("·", console::yellow), outcome.reason);
      break;
    case Kind::Paused:
      break;
  }
}

// Aligns duplicate copies on `tree`, announced as a sync that builds its own
// tree; yields whether any copy moved.
Result<bool> sync_copies(const tree::SubmoduleTree& tree) {
  tree::announce_tree();
  TRY_ASSIGN(auto synced, tree::sync_tree(tree, false));
  return synced.members_synced > 0;
}

// Commits moved submodule pointers bottom-up until a pass commits nothing,
// realigning duplicate copies after each pass that did. `tree` is the tree
// the last sync ran on; `copies_moved` says whether that sync moved copies.
Result<> commit_pointer_passes(const RunContext& ctx, tree::SubmoduleTree tree, bool copies_moved) {
  const fs::path& root = ctx.root;
  unsigned passes = 1;
  for (unsigned pass = 0; pass < passes; ++pass) {
    if (copies_moved) {
      // The sync moved copies to other commits, which may record other
      // submodules below them: the tree is read again.
      TRY_ASSIGN(auto discovered, tree::discover(root, ctx.jobs));
      tree = std::move(discovered);
    }
    if (pass == 0 && !tree.nodes.empty()) {
      passes = std::ranges::max(tree.nodes, {}, &tree::SubmoduleNode::depth).depth;
    }
    // Committing staged pointers changes neither an index nor a .gitmodules:
    // the tree stays valid for the sync that follows.
    bool committed_any = false;
    for (std::size_t index : tree::bottom_up_order(tree)) {
      const tree::SubmoduleNode& node = tree.nodes[index];
      if (!node.initialized) continue;
      TRY_ASSIGN(auto committed, merge::commit_pointer_updates(node.dir));
      committed_any = committed_any || committed;
    }
    TRY_ASSIGN(auto committed, merge::commit_pointer_updates(root));
    committed_any = committed_any || committed;

    if (!committed_any) break;
    TRY_ASSIGN(auto moved, sync_copies(tree));
    copies_moved = moved;
  }
  return {};
}

// A paused merge is not done: the run ends with the error that says what is left.
std::unexpected<Error> paused(const std::string& name, const std::string& where) {
  console::print("\n");
  console::print("{} Merge paused — resolve conflicts above, then re-run {}\n",
                 paint("⚠", console::yellow | console::bold),
                 paint(fmt::format("velkran merge {}", name), console::bold));
  return fail("Merge of '{}' paused in {}: resolve the conflicts and commit there, then run `velkran merge {}` "
              "again; or run `velkran merge --abort` to undo the merges in progress",
              name, where, name);
}

Result<> merge_branch(const RunContext& ctx, const std::string& name, const std::string& remote,
                      bool no_fetch) {
  const fs::path& root = ctx.root;
  // A remote name is handed to git as an argument of its own; one that
  // begins with "-" would be read as an option (fetch and ls-remote would
  // even run a program named in it).
  if (remote.starts_with('-')) return fail("Invalid remote name '{}'", remote);
  if (auto valid = git::check_branch_name(root, name); !valid) return valid;

  TRY_ASSIGN(auto current, git::current_branch(root));
  const std::string root_branch = current.value_or("");
  if (root_branch.empty()) return fail("Root repository is in detached HEAD state. Checkout a branch first.");
  if (root_branch == name) return fail("Already on '{}' — cannot merge a branch into itself", name);

  TRY_ASSIGN(auto discovered, tree::announce_discovery_to_change(ctx));
  const tree::SubmoduleTree& tree = discovered;
  if (!no_fetch) fetch_all(ctx, tree, remote);

  Counters counters;
  const std::vector<std::size_t> order = merge::merge_order(tree);
  // Repositories that hold copies of each other have no order: they are not
  // merged, and the run says so rather than summing up as if they were.
  for (std::size_t index : merge::merge_candidates(tree)) {
    if (std::ranges::find(order, index) != order.end()) continue;
    console::print("\n{} {}\n", paint("→", console::green | console::bold),
                   paint(tree.nodes[index].rel_path, console::bold));
    count(counters, MergeOutcome{Kind::Skipped,
                                 "not merged: it and another repository each hold a copy of the other"});
  }
  for (std::size_t index : order) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    console::print("\n{} {}\n", paint("→", console::green | console::bold), paint(node.rel_path, console::bold));
    TRY_ASSIGN(auto outcome, merge::merge_repository(node.dir, name, remote, root_branch));
    if (outcome.kind == Kind::Paused) return paused(name, node.rel_path);
    count(counters, outcome);
    ++counters.repositories;
    if (outcome.kind == Kind::Skipped && outcome.reason == not_on_remote_reason(name)) ++counters.without_branch;
    if (outcome.kind == Kind::Merged) {
      TRY_ASSIGN(auto head, git::head_commit(node.dir));
      tree::follow_merge(tree, index, head);
    }
  }

  console::print("\n{} {}\n", paint("→", console::green | console::bold), paint("root", console::bold));
  TRY_ASSIGN(auto root_outcome, merge::merge_repository(root, name, remote, root_branch));
  if (root_outcome.kind == Kind::Paused) return paused(name, "root");
  count(counters, root_outcome);
  ++counters.repositories;
  if (root_outcome.kind == Kind::Skipped && root_outcome.reason == not_on_remote_reason(name)) {
    ++counters.without_branch;
  }

  console::print("\n{}\n", paint("Syncing duplicate submodules...", console::bold));
  // The merges moved commits, .gitmodules and recorded pointers in the
  // repositories they changed: the tree is read again.
  TRY_ASSIGN(auto merged, tree::announce_discovery(ctx));
  TRY_ASSIGN(auto synced, tree::sync_tree(merged, false));
  if (auto passes = commit_pointer_passes(ctx, std::move(merged), synced.members_synced > 0); !passes) {
    return passes;
  }

  // A branch that no repository's remote has (a mistyped name, or the wrong
  // remote) merged nothing: that is a failure, not a merge of everything.
  if (counters.without_branch == counters.repositories) {
    return fail("Branch '{}' not found on remote '{}' in any repository", name, remote);
  }

  console::print("\n");
  console::print("{} Merged '{}': {} merged, {} already up to date, {} skipped\n",
                 paint("✔", console::green | console::bold), paint(name, console::bold), counters.merged,
                 counters.up_to_date, counters.skipped);
  return {};
}

}  // namespace

Result<> merge(const RunContext& ctx, const cli::Merge& args) {
  if (args.abort) return abort_merges(ctx);
  if (!args.name) return fail("A branch name is required unless --abort is given");
  return merge_branch(ctx, *args.name, args.remote, args.no_fetch);
}

}  // namespace velkran::commands
