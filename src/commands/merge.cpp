#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/merge_copies.hpp"
#include "commands/merge_order.hpp"
#include "commands/merge_repository.hpp"
#include "commands/pointer_updates.hpp"
#include "commands/sync.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "tree/groups.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;
using Kind = MergeOutcome::Kind;

namespace {

struct Counters {
  std::uint32_t merged = 0;
  std::uint32_t up_to_date = 0;
  std::uint32_t skipped = 0;
};

Result<> abort_merges(const Root& root, bool verbose) {
  console::print("{}\n", paint("Aborting in-progress merges...", console::bold));
  tree::SubmoduleTree tree = tree::build(root, verbose);

  std::uint32_t aborted = 0;
  for (std::size_t index : tree::bottom_up_order(tree)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    if (!node.initialized || !git::merge_in_progress(node.dir)) continue;
    if (auto done = git::git_run(node.dir, {"merge", "--abort"}, verbose); !done) return done;
    console::print("  {} {} — merge aborted\n", paint("✔", console::green), node.rel_path);
    ++aborted;
  }
  if (git::merge_in_progress(root)) {
    if (auto done = git::git_run(root, {"merge", "--abort"}, verbose); !done) return done;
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
void fetch_quietly(const fs::path& dir, const std::string& remote, bool verbose) {
  if (verbose) {
    (void)git::git_run(dir, {"fetch", remote}, verbose);
  } else {
    (void)git::git_succeeds(dir, {"fetch", remote});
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
    const std::string key = tree::normalize_url(node.url);
    if (!taken.insert(key).second) continue;
    auto canonical = tree::canonical_index(tree, key);
    chosen.push_back(canonical && tree.nodes[*canonical].initialized ? *canonical : index);
  }
  std::ranges::sort(chosen);
  return chosen;
}

// Fetches the root and one clone of every repository.
void fetch_all(const Root& root, const tree::SubmoduleTree& tree, const std::string& remote, bool verbose) {
  console::print("\n{}\n", paint("Fetching latest from remote...", console::bold));
  console::print("  {} root\n", paint("↓", console::cyan));
  fetch_quietly(root, remote, verbose);
  for (std::size_t index : clones_to_fetch(tree)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    console::print("  {} {}\n", paint("↓", console::cyan), node.rel_path);
    fetch_quietly(node.dir, remote, verbose);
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

// Commits moved submodule pointers bottom-up until a pass commits nothing,
// realigning duplicate copies after each pass that did.
Result<> commit_pointer_passes(const Root& root, bool verbose) {
  tree::SubmoduleTree tree = tree::build(root, verbose);
  unsigned passes = 1;
  if (!tree.nodes.empty()) {
    passes = std::ranges::max(tree.nodes, {}, &tree::SubmoduleNode::depth).depth;
  }

  for (unsigned pass = 0; pass < passes; ++pass) {
    tree = tree::build(root, verbose);
    bool committed_any = false;
    for (std::size_t index : tree::bottom_up_order(tree)) {
      const tree::SubmoduleNode& node = tree.nodes[index];
      if (!node.initialized) continue;
      auto committed = commit_pointer_updates(node.dir, verbose);
      if (!committed) return std::unexpected(std::move(committed.error()));
      committed_any = committed_any || *committed;
    }
    auto committed = commit_pointer_updates(root, verbose);
    if (!committed) return std::unexpected(std::move(committed.error()));
    committed_any = committed_any || *committed;

    if (!committed_any) break;
    if (auto synced = sync_root(root, false, verbose); !synced) {
      return std::unexpected(std::move(synced.error()));
    }
  }
  return {};
}

void print_paused(const std::string& name) {
  console::print("\n");
  console::print("{} Merge paused — resolve conflicts above, then re-run {}\n",
                 paint("⚠", console::yellow | console::bold),
                 paint(fmt::format("velkran merge {}", name), console::bold));
}

Result<> merge_branch(const Root& root, const std::string& name, const std::string& remote, bool no_fetch,
                      bool verbose) {
  // A remote name is handed to git as an argument of its own; one that
  // begins with "-" would be read as an option (fetch and ls-remote would
  // even run a program named in it).
  if (remote.starts_with('-')) return fail("Invalid remote name '{}'", remote);

  const std::string root_branch = git::current_branch(root);
  if (root_branch.empty()) return fail("Root repository is in detached HEAD state. Checkout a branch first.");
  if (root_branch == name) return fail("Already on '{}' — cannot merge a branch into itself", name);

  console::print("{}\n", paint("Building submodule tree...", console::bold));
  tree::SubmoduleTree tree = tree::build(root, verbose);
  if (!no_fetch) fetch_all(root, tree, remote, verbose);

  Counters counters;
  for (std::size_t index : merge_order(tree)) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    console::print("\n{} {}\n", paint("→", console::green | console::bold), paint(node.rel_path, console::bold));
    auto outcome = merge_repository(node.dir, name, remote, root_branch, verbose);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (outcome->kind == Kind::Paused) {
      print_paused(name);
      return {};
    }
    count(counters, *outcome);
    if (outcome->kind == Kind::Merged) {
      auto head = head_commit_or_error(node.dir);
      if (!head) return std::unexpected(std::move(head.error()));
      sync_copies_after_merge(tree, index, *head, verbose);
    }
  }

  console::print("\n{} {}\n", paint("→", console::green | console::bold), paint("root", console::bold));
  auto root_outcome = merge_repository(root, name, remote, root_branch, verbose);
  if (!root_outcome) return std::unexpected(std::move(root_outcome.error()));
  if (root_outcome->kind == Kind::Paused) {
    print_paused(name);
    return {};
  }
  count(counters, *root_outcome);

  console::print("\n{}\n", paint("Syncing duplicate submodules...", console::bold));
  if (auto synced = sync_root(root, false, verbose); !synced) return std::unexpected(std::move(synced.error()));
  if (auto passes = commit_pointer_passes(root, verbose); !passes) return passes;

  console::print("\n");
  console::print("{} Merged '{}': {} merged, {} already up to date, {} skipped\n",
                 paint("✔", console::green | console::bold), paint(name, console::bold), counters.merged,
                 counters.up_to_date, counters.skipped);
  return {};
}

}  // namespace

Result<> merge(const Root& root, const cli::Merge& args, bool verbose) {
  if (args.abort) return abort_merges(root, verbose);
  if (!args.name) return fail("A branch name is required unless --abort is given");
  return merge_branch(root, *args.name, args.remote, args.no_fetch, verbose);
}

}  // namespace velkran::commands
