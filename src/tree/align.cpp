#include "tree/align.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "text.hpp"

namespace velkran::tree {

namespace fs = std::filesystem;
using console::paint;

namespace {

// Runs one step on the terminal, or silently under a quiet policy.
Result<> step(const fs::path& dir, const git::Args& args, const AlignPolicy& policy, bool verbose) {
  if (!policy.quiet) return git::git_run(dir, args, verbose);
  if (git::git_succeeds(dir, args)) return {};
  return fail("git {} failed in {}", git::join_args(args), dir.string());
}

Result<> bring_commit(const SubmoduleNode& node, const fs::path& source_dir, const std::string& commit,
                      const AlignPolicy& policy, bool verbose) {
  using Fetch = AlignPolicy::Fetch;
  const bool explain = policy.explain_fetches && verbose;
  switch (policy.fetch) {
    case Fetch::None:
      return {};
    case Fetch::Remote:
      return step(node.dir, {"fetch", policy.remote}, policy, verbose);
    case Fetch::OriginThenCopy:
      if (!git::has_commit(node.dir, commit)) {
        if (explain) {
          console::print("    {} commit {} not found locally, fetching from origin…\n", paint("↓", console::dim),
                         git::short_commit(commit));
        }
        // A commit that never reached the remote is fetched from the copy
        // below, so a failure here is no error.
        (void)step(node.dir, {"fetch", "origin"}, policy, verbose);
      }
      [[fallthrough]];
    case Fetch::FromCopy:
      if (!git::has_commit(node.dir, commit)) {
        git::Args fetch = git::fetch_from_copy_args(source_dir, commit);
        if (explain) console::print("    {} fetching from local canonical {}\n", paint("↓", console::dim), fetch[1]);
        // Unless the policy says otherwise, the move below reports a commit still missing.
        auto fetched = step(node.dir, fetch, policy, verbose);
        if (!fetched && policy.fetch_failure_ends) return fetched;
      }
      return {};
  }
  return {};
}

// What moving the copy would lose: the commits at risk (HEAD, or the tip of
// a branch the move resets) and whether tracked edits are missing from the
// target.
struct Loss {
  std::vector<std::string> commits;
  bool edits = false;
  bool intents = false;  // intent-to-add entries are among the edits
};

Result<Loss> loss_of_move(const SubmoduleNode& node, const std::string& target,
                          const std::optional<std::string>& current, const std::optional<std::string>& branch,
                          AlignPolicy::Move move) {
  using Move = AlignPolicy::Move;
  Loss loss;
  auto head = git::head_commit(node.dir);
  if (!head) return std::unexpected(std::move(head.error()));
  auto at_risk = [&](const std::string& commit) -> Result<> {
    if (commit.empty() || std::ranges::find(loss.commits, commit) != loss.commits.end()) return {};
    auto kept = git::is_ancestor(node.dir, commit, target);
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (!*kept) loss.commits.push_back(commit);
    return {};
  };
  // HEAD is lost when detached and on no branch, or when the move resets
  // the branch it is on.
  bool head_moves = false;
  if (!current) {
    auto held = git::on_some_branch(node.dir, *head);
    if (!held) return std::unexpected(std::move(held.error()));
    head_moves = !*held;
  } else {
    head_moves = move == Move::KeepBranch || move == Move::ResetOnBranch || (branch && *branch == *current);
  }
  if (head_moves) {
    if (auto checked = at_risk(*head); !checked) return std::unexpected(std::move(checked.error()));
  }
  // The branch put at the target loses what its tip has beyond it.
  if (branch && (move == Move::OnBranch || move == Move::ResetOnBranch)) {
    if (auto tip = git::branch_tip(node.dir, *branch)) {
      if (auto checked = at_risk(*tip); !checked) return std::unexpected(std::move(checked.error()));
    }
  }
  auto edits = git::edits_in_commit(node.dir, target, &loss.intents);
  if (!edits) return std::unexpected(std::move(edits.error()));
  loss.edits = !*edits;
  return loss;
}

void warn_not_synced(const std::string& rel_path, std::string_view why) {
  console::print("  {} {} — {}, not synced\n", paint("⚠", console::yellow), text::visible(rel_path), why);
}

}  // namespace

Result<bool> align(const SubmoduleNode& node, const fs::path& source_dir, const std::string& commit,
                   const AlignPolicy& policy, bool verbose) {
  using Move = AlignPolicy::Move;
  using Unsafe = AlignPolicy::Unsafe;
  if (auto fetched = bring_commit(node, source_dir, commit, policy, verbose); !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }

  auto current = git::current_branch(node.dir);
  if (!current) return std::unexpected(std::move(current.error()));
  std::optional<std::string> branch = policy.branch;
  if (policy.move == Move::KeepBranch) branch = *current;
  if (policy.move == Move::Detach) branch.reset();

  // A target git cannot resolve is left for the move to report.
  bool intents_to_stage = false;
  if (git::ref_exists(node.dir, commit + "^{commit}")) {
    auto loss = loss_of_move(node, commit, *current, branch, policy.move);
    if (!loss) return std::unexpected(std::move(loss.error()));
    intents_to_stage = loss->intents;
    const std::string on = branch ? *branch : git::short_commit(git::resolve_ref(node.dir, commit).value_or(commit));
    if (!loss->commits.empty()) {
      if (policy.unsafe == Unsafe::Refuse) {
        return fail("{} has commits not on {} ({}): not moved", node.rel_path, on,
                    git::short_commit(loss->commits.front()));
      }
      if (policy.unsafe == Unsafe::Warn) {
        warn_not_synced(node.rel_path, fmt::format("has commits not on {}", on));
        return false;
      }
    }
    if (loss->edits) {
      if (policy.unsafe == Unsafe::Refuse) return fail("{} has uncommitted changes: not moved", node.rel_path);
      warn_not_synced(node.rel_path, "has uncommitted changes");
      return false;
    }
    for (const std::string& lost : loss->commits) {
      auto saved = git::save_commit(node.dir, lost, verbose);
      if (!saved) return std::unexpected(std::move(saved.error()));
      console::print("  {} {} — {} kept on branch {}\n", paint("⚠", console::yellow), text::visible(node.rel_path),
                     git::short_commit(lost), paint(*saved, console::bold));
    }
  }

  // An intent-to-add entry whose content the target holds (checked above)
  // is staged first: git's checkout would refuse to carry it over.
  if (intents_to_stage) {
    if (auto staged = git::stage_intents(node.dir, verbose); !staged) return std::unexpected(std::move(staged.error()));
  }
  if (policy.edits == AlignPolicy::LocalEdits::Discard) {
    if (auto reset = step(node.dir, {"checkout", "--", "."}, policy, verbose); !reset) {
      return std::unexpected(std::move(reset.error()));
    }
  }
  switch (policy.move) {
    case Move::Detach:
    case Move::KeepBranch:
    case Move::OnBranch:
      if (auto moved = step(node.dir, git::move_to_args(commit, branch), policy, verbose); !moved) {
        return std::unexpected(std::move(moved.error()));
      }
      break;
    case Move::ResetOnBranch:
      if (auto reset = step(node.dir, {"reset", "--hard", commit}, policy, verbose); !reset) {
        return std::unexpected(std::move(reset.error()));
      }
      if (auto moved = step(node.dir, {"checkout", "-B", branch.value_or(""), "--"}, policy, verbose); !moved) {
        return std::unexpected(std::move(moved.error()));
      }
      break;
  }

  switch (policy.stage) {
    case AlignPolicy::Stage::No:
      break;
    case AlignPolicy::Stage::Yes:
      if (auto staged = git::stage(node.parent_dir, node.path, verbose); !staged) {
        return std::unexpected(std::move(staged.error()));
      }
      break;
    case AlignPolicy::Stage::IgnoringFailure:
      stage_in_parent(node, verbose);
      break;
  }
  return true;
}

Result<bool> enter_branch(const fs::path& dir, const std::string& label, const std::string& branch, bool verbose) {
  auto entered = git::put_on_branch(dir, branch, verbose);
  if (!entered) return entered;
  if (!*entered) {
    console::print("  {} {} — branch '{}' has commits not at its current commit, left as it is: "
                   "merge them by hand (git -C {} merge {}), then run the command again\n",
                   paint("⚠", console::yellow), label, branch, label, branch);
  }
  return entered;
}

Result<> check_enter_branch(const SubmoduleNode& node, const std::string& branch) {
  auto tip = git::branch_tip(node.dir, branch);
  if (!tip) return {};
  auto head = git::head_commit(node.dir);
  if (!head) return std::unexpected(std::move(head.error()));
  if (*head == *tip) return {};
  auto behind = git::is_ancestor(node.dir, *tip, *head);
  if (!behind) return std::unexpected(std::move(behind.error()));
  if (*behind) return {};
  return fail("{}: branch '{}' has commits not at its current commit ({}); merge them by hand "
              "(git -C {} merge {}) and run the command again",
              node.rel_path, branch, git::short_commit(*tip), node.rel_path, branch);
}

void stage_in_parent(const SubmoduleNode& node, bool verbose) {
  // The parent may refuse (for example a path it does not track); the commit
  // in the submodule stands either way.
  (void)git::stage(node.parent_dir, node.path, verbose);
}

}  // namespace velkran::tree
