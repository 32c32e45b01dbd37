/*
 * Brings the other copies of a repository along after one copy was committed, pushed or merged.
 * Each function walks the other members of the node's group, skips those not initialised, and
 * hands the move to align with the policy for its case; this code only decides which copies are
 * tried and what is printed. Commit and push stop at the first error, leaving copies handled
 * earlier where they were moved, while merge reports a failure and goes on.
 */
#include "tree/follow.hpp"

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/queries.hpp"
#include "tree/align.hpp"
#include "tree/groups.hpp"
#include "text.hpp"

namespace velkran::tree {

using console::paint;

namespace {

void print_syncing(const std::string& rel_path) {
  console::print("  {} syncing duplicate: {}\n", paint("↻", console::yellow), paint(rel_path, console::dim));
}

}  // namespace

Result<> follow_commit(const SubmoduleTree& tree, std::size_t index, OtherEdits edits,
                       const std::set<std::size_t>& committed_here) {
  if (!is_duplicated(tree, index)) return {};
  const SubmoduleNode& committed = tree.nodes[index];
  // The target is whatever HEAD is now, so the commit must already have been made when this is
  // called.
  TRY_ASSIGN(auto commit, git::head_commit(committed.dir));

  // The copy's own edits go first: a copy holding the very change just
  // committed, unstaged, would otherwise make git refuse the move. They are
  // dropped only when the commit holds them; a copy with commits or edits of
  // its own stays where it is.
  const AlignPolicy& policy = policies::follow_commit;
  for (std::size_t other : other_copies(tree, index)) {
    const SubmoduleNode& member = tree.nodes[other];
    if (!member.initialized) continue;
    if (committed_here.contains(other)) {
      // Moving it would drop the commit just made there from its branch.
      console::print("  {} {} — committed on its own, not synced\n", paint("⚠", console::yellow),
                     text::visible(member.rel_path));
      continue;
    }
    // This check comes before align because the policy discards tracked edits; here nobody has
    // compared them with the commit, so the copy is skipped before anything in it is touched.
    if (edits == OtherEdits::Keep) {
      TRY_ASSIGN(auto changed, git::has_tracked_changes(member.dir));
      if (changed) {
        console::print("  {} {} — has uncommitted changes, not synced\n", paint("⚠", console::yellow),
                       text::visible(member.rel_path));
        continue;
      }
    }
    print_syncing(member.rel_path);
    // The test is for an error, not for the answer inside: a copy that align left in place gives
    // false without failing, and the loop goes on.
    if (auto moved = align(member, committed.dir, commit, policy); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
  }
  return {};
}

Result<> follow_push(const SubmoduleTree& tree, std::size_t index, const std::string& remote,
                     const std::string& branch) {
  // The shared policy is constant, so a local copy takes the remote and branch of this call.
  AlignPolicy policy = policies::follow_push;
  policy.remote = remote;
  policy.branch = branch;
  for (std::size_t other : other_copies(tree, index)) {
    const SubmoduleNode& member = tree.nodes[other];
    if (!member.initialized) continue;
    print_syncing(member.rel_path);
    // No source directory is needed, since this policy fetches from the remote. The target is the
    // remote-tracking name, such as `origin/main`.
    if (auto moved = align(member, {}, remote + "/" + branch, policy); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
  }
  return {};
}

void follow_merge(const SubmoduleTree& tree, std::size_t index, const std::string& head) {
  const std::string short_head = git::short_commit(head);
  const AlignPolicy& policy = policies::follow_merge;
  for (std::size_t member : other_copies(tree, index)) {
    const SubmoduleNode& copy = tree.nodes[member];
    if (!copy.initialized) continue;
    // An unreadable HEAD becomes an empty string, which does not match a real commit id, so align
    // is still tried on that copy.
    if (git::head_commit(copy.dir).value_or("") == head) continue;

    if (console::verbose()) {
      console::print("  {} syncing {} → {}\n", paint("⟳", console::dim), paint(copy.rel_path, console::dim),
                     short_head);
    }
    if (!align(copy, tree.nodes[index].dir, head, policy)) {
      console::print("  {} failed to sync {} to {}\n", paint("⚠", console::yellow), text::visible(copy.rel_path),
                     short_head);
    }
  }
}

}  // namespace velkran::tree
