#include "commands/local_fetch.hpp"
#include "commands/duplicate_sync.hpp"

#include "commands/propagation.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "tree/groups.hpp"

namespace velkran::commands {

namespace {

void print_syncing(const std::string& rel_path) {
  using namespace console;
  print("  {} syncing duplicate: {}\n", paint("↻", yellow), paint(rel_path, dim));
}

}  // namespace

Result<> sync_duplicates_after_commit(const tree::SubmoduleTree& tree, std::size_t index,
                                      OtherEdits edits, bool verbose,
                                      const std::set<std::size_t>& committed_here) {
  if (!tree::is_duplicated(tree, index)) return {};
  const auto& committed = tree.nodes[index];
  auto commit = git::git_output(committed.dir, {"rev-parse", "HEAD"});
  if (!commit) return std::unexpected(std::move(commit.error()));

  for (std::size_t other : tree::other_copies(tree, index)) {
    const auto& member = tree.nodes[other];
    if (!member.initialized) continue;
    if (committed_here.contains(other)) {
      // Moving it would drop the commit just made there from its branch.
      console::print("  {} {} — committed on its own, not synced\n", console::paint("⚠", console::yellow),
                     member.rel_path);
      continue;
    }
    if (edits == OtherEdits::Keep) {
      auto changed = git::has_tracked_changes(member.dir);
      if (!changed) return std::unexpected(std::move(changed.error()));
      if (*changed) {
        console::print("  {} {} — has uncommitted changes, not synced\n",
                       console::paint("⚠", console::yellow), member.rel_path);
        continue;
      }
    }
    print_syncing(member.rel_path);
    if (!git::git_succeeds(member.dir, {"cat-file", "-e", *commit})) {
      // When the fetch fails the checkout below reports the missing commit.
      (void)git::git_run(member.dir, fetch_from_copy_args(committed.dir, *commit), verbose);
    }
    std::string branch = git::current_branch(member.dir);
    // The copy's own edits go first: a copy holding the very change just
    // committed, unstaged, would otherwise make git refuse the move.
    if (auto reset = git::git_run(member.dir, {"checkout", "--", "."}, verbose); !reset) return reset;
    git::Args checkout = branch.empty() ? git::Args{"checkout", *commit}
                                        : git::Args{"checkout", "-B", branch, *commit};
    if (auto moved = git::git_run(member.dir, checkout, verbose); !moved) return moved;
    stage_in_parent(member, verbose);
  }
  return {};
}

Result<> sync_duplicates_to_remote(const tree::SubmoduleTree& tree, std::size_t index,
                                   const std::string& remote, const std::string& branch, bool verbose) {
  for (std::size_t other : tree::other_copies(tree, index)) {
    const auto& member = tree.nodes[other];
    if (!member.initialized) continue;
    print_syncing(member.rel_path);
    const git::Args steps[] = {
        {"fetch", remote},
        {"reset", "--hard", remote + "/" + branch},
        {"checkout", "-B", branch},
    };
    for (const auto& args : steps) {
      if (auto done = git::git_run(member.dir, args, verbose); !done) return done;
    }
  }
  return {};
}

}  // namespace velkran::commands
