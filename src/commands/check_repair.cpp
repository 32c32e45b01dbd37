/*
 * Repairs submodules whose recorded commit is on no remote by moving each to a branch that origin
 * has, then staging the new pointer in its parent. Other clones of a repaired repository are
 * brought to the same commit afterwards, so the copies do not end up apart. Nothing is committed
 * or pushed here; the closing message leaves that to the user. Both passes identify submodules by
 * their index in `tree.nodes`, so they must be given the same tree that the repair entries were
 * built from.
 */
#include "commands/local_fetch.hpp"
#include "commands/check_repair.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "commands/check_states.hpp"
#include "commands/subject.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "tree/groups.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

namespace {

// A branch name, or none when the text is empty.
std::optional<std::string> branch_or_none(std::string branch) {
  if (branch.empty()) return std::nullopt;
  return branch;
}

// The remote branch a submodule is reset to: its own branch on origin, else
// origin's master, else origin's main. Returns (local branch, remote ref).
std::optional<std::pair<std::string, std::string>> reset_target(const fs::path& dir, const std::string& branch) {
  // Order matters: for branch "dev" absent on origin while origin/master exists, the result is
  // {"master", "origin/master"}, and main is not tried. The test reads the local remote-tracking
  // refs without contacting the remote, so it is as current as the last fetch.
  for (const std::string& candidate : {branch, std::string("master"), std::string("main")}) {
    std::string target = "origin/" + candidate;
    if (git::git_succeeds(dir, {"rev-parse", "--verify", target})) return std::pair{candidate, target};
  }
  return std::nullopt;
}

}  // namespace

// A submodule without a usable target is reported and passed over, while a failing git command
// ends the whole repair and leaves earlier submodules already moved and staged. In that case
// `issues` is untouched, since it is filtered at the very end.
Result<> repair_missing_commits(const tree::SubmoduleTree& tree, const std::vector<RepairEntry>& repairs,
                                std::vector<std::string>& issues, bool verbose) {
  using namespace console;
  print("\n{} {}\n", paint("🔧", bold), paint("Fixing submodules with missing remote commits...", bold));

  std::optional<std::string> root_branch = branch_or_none(git::current_branch(tree.root));
  std::set<std::size_t> fixed;
  std::uint32_t fixed_count = 0;
  std::vector<std::string> fixed_issues;

  for (const RepairEntry& entry : repairs) {
    const tree::SubmoduleNode& node = tree.nodes[entry.node];
    const std::string label = paint(node.rel_path, bold);

    std::optional<std::string> branch = branch_or_none(git::current_branch(node.dir));
    // A submodule on a detached HEAD has no branch of its own, so the root's branch stands in for
    // it.
    if (!branch) branch = root_branch;
    if (!branch) {
      print("  {} {} — cannot fix: no branch to reset to\n", paint("⚠", yellow), label);
      continue;
    }
    auto target = reset_target(node.dir, *branch);
    if (!target) {
      print("  {} {} — cannot fix: no valid remote branch found\n", paint("⚠", yellow), label);
      continue;
    }
    const auto& [local_branch, remote_ref] = *target;

    auto tip = git::git_output(node.dir, {"rev-parse", remote_ref});
    if (!tip) return std::unexpected(std::move(tip.error()));

    print("  {} {} — {} → {} (reset to {})\n", paint("✔", green), label, paint(short_commit(entry.commit), red),
          paint(short_commit(*tip), green), paint(remote_ref, cyan));
    // "-B" creates the local branch or resets an existing one to the remote ref. Without "-f", git
    // refuses if the switch would overwrite local changes, and that refusal is returned.
    if (auto reset = git::git_run(node.dir, {"checkout", "-B", local_branch, remote_ref}, verbose); !reset) {
      return reset;
    }
    // Adding the submodule's path in the parent records its new HEAD in the parent's index, which
    // is the pointer the user commits later.
    if (auto staged = git::git_run(node.parent_dir, {"add", node.path}, verbose); !staged) return staged;

    ++fixed_count;
    fixed.insert(entry.node);
    // This text must match the reported issue character for character, because the filter at the
    // end compares whole strings.
    fixed_issues.push_back(not_on_remote_issue(node.rel_path, entry.commit));
  }

  if (fixed_count == 0) return {};

  print("\n{} {}\n", paint("⚙", dim), paint("Aligning duplicate submodules...", dim));
  if (auto aligned = align_fixed_duplicates(tree, fixed, verbose); !aligned) return aligned;

  print("\n{} Fixed {} submodule(s). Pointers staged in parent repos.\n", paint("✔", green | bold), fixed_count);
  print("  Review with {} then: {} + {}\n", paint("velkran status", bold),
        paint("velkran commit -m \"fix submodule pointers\"", bold), paint("velkran push", bold));

  // Only the findings that were repaired go: a submodule that could not be
  // reset still has its commit on no remote, and other findings about a
  // repaired submodule (or one whose path merely starts the same) still hold.
  std::erase_if(issues, [&](const std::string& issue) {
    return std::ranges::find(fixed_issues, issue) != fixed_issues.end();
  });
  return {};
}

// Works group by group: picks one repaired copy as the reference, then moves the other clones to
// its HEAD and stages their pointers. Copies that are not cloned are left out, and a group with
// fewer than two clones has nothing to align.
Result<> align_fixed_duplicates(const tree::SubmoduleTree& tree, const std::set<std::size_t>& fixed,
                                bool verbose) {
  using namespace console;
  for (const auto* members : tree::duplicate_groups(tree)) {
    std::vector<std::size_t> cloned;
    std::ranges::copy_if(*members, std::back_inserter(cloned),
                         [&](std::size_t member) { return tree.nodes[member].initialized; });
    if (cloned.size() < 2) continue;
    auto canonical = tree::canonical_index(tree, tree::normalize_url(tree.nodes[members->front()].url));
    if (!canonical) continue;

    // Only repositories that were repaired are aligned, to the repaired copy;
    // other groups are left as they are for `sync` to handle.
    std::optional<std::size_t> reference;
    // A repaired canonical copy wins; otherwise the first repaired clone in group order is taken.
    // With clones 2, 5 and 7, canonical 2 and repaired 5 and 7, the reference is 5, so 2 and 7
    // move to its commit.
    if (fixed.contains(*canonical)) {
      reference = *canonical;
    } else if (auto first_fixed = std::ranges::find_if(cloned, [&](std::size_t m) { return fixed.contains(m); });
               first_fixed != cloned.end()) {
      reference = *first_fixed;
    }
    if (!reference) continue;
    const tree::SubmoduleNode& source = tree.nodes[*reference];
    const char* kind = *reference == *canonical ? "canonical" : "fixed instance";

    auto head_read = git::git_output(source.dir, {"rev-parse", "HEAD"});
    if (!head_read) return std::unexpected(std::move(head_read.error()));
    std::string head = *head_read == "HEAD" ? "" : *head_read;
    std::optional<std::string> branch = branch_or_none(git::current_branch(source.dir));
    std::string short_head = short_commit(head);

    for (std::size_t member : cloned) {
      if (member == *reference) continue;
      const tree::SubmoduleNode& node = tree.nodes[member];
      if (git::head_commit(node.dir) == head) continue;

      // "cat-file -e" tests whether the commit is already in this clone. If not, origin is tried
      // first and then the reference copy on disk. Both fetch results are ignored because the
      // checkout below fails, and is returned, if the commit is still absent.
      if (!git::git_succeeds(node.dir, {"cat-file", "-e", head})) {
        (void)git::git_run(node.dir, {"fetch", "origin"}, verbose);
      }
      if (!git::git_succeeds(node.dir, {"cat-file", "-e", head})) {
        (void)git::git_run(node.dir, fetch_from_copy_args(source.dir, head), verbose);
      }
      // The copy mirrors the reference: on the same branch name when that has one, else detached
      // at the commit.
      git::Args checkout = branch ? git::Args{"checkout", "-B", *branch, head} : git::Args{"checkout", head};
      if (auto moved = git::git_run(node.dir, checkout, verbose); !moved) return moved;
      if (auto staged = git::git_run(node.parent_dir, {"add", node.path}, verbose); !staged) return staged;

      print("  {} {} → {} (aligned to {})\n", paint("✔", green), node.rel_path, short_head, kind);
    }
  }
  return {};
}

}  // namespace velkran::commands
