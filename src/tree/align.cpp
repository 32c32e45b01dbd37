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
Result<> step(const fs::path& dir, const git::Args& args, const AlignPolicy& policy) {
  if (!policy.quiet) return git::git_run(dir, args);
  if (git::git_succeeds(dir, args)) return {};
  return fail("git {} failed in {}", git::join_args(args), dir.string());
}

Result<> bring_commit(const SubmoduleNode& node, const fs::path& source_dir, const std::string& commit,
                      const AlignPolicy& policy) {
  using Fetch = AlignPolicy::Fetch;
  const bool explain = policy.explain_fetches && console::verbose();
  switch (policy.fetch) {
    case Fetch::None:
      return {};
    case Fetch::Remote:
      return step(node.dir, {"fetch", policy.remote}, policy);
    case Fetch::OriginThenCopy:
      if (!git::has_commit(node.dir, commit)) {
        if (explain) {
          console::print("    {} commit {} not found locally, fetching from origin…\n", paint("↓", console::dim),
                         git::short_commit(commit));
        }
        // A commit that never reached the remote is fetched from the copy
        // below, so a failure here is no error.
        (void)step(node.dir, {"fetch", "origin"}, policy);
      }
      [[fallthrough]];
    case Fetch::FromCopy:
      if (!git::has_commit(node.dir, commit)) {
        git::Args fetch = git::fetch_from_copy_args(source_dir, commit);
        if (explain) console::print("    {} fetching from local canonical {}\n", paint("↓", console::dim),
                                   text::visible(fetch[2]));
        // Unless the policy says otherwise, the move below reports a commit still missing.
        auto fetched = step(node.dir, fetch, policy);
        if (!fetched && policy.fetch_failure_ends) return fetched;
      }
      return {};
  }
  return {};
}

// What moving the copy would lose: the commits at risk (HEAD, or the tip of
// a branch the move resets) and whether tracked edits are missing from the
// target. An unknown target keeps nothing.
struct Loss {
  std::vector<std::string> commits;
  bool edits = false;
  bool intents = false;  // intent-to-add entries are among the edits
};

Result<Loss> loss_of_move(const fs::path& dir, const HeadMove& move, bool target_known) {
  Loss loss;
  TRY_ASSIGN(const std::string head, git::head_commit(dir));
  auto at_risk = [&](const std::string& commit) -> Result<> {
    if (commit.empty() || std::ranges::find(loss.commits, commit) != loss.commits.end()) return {};
    bool kept = false;
    if (target_known) {
      TRY_ASSIGN(kept, git::is_ancestor(dir, commit, move.target));
    }
    if (!kept) loss.commits.push_back(commit);
    return {};
  };
  // HEAD is lost when detached and on no branch, or when the move resets
  // the branch it is on.
  bool head_moves = false;
  if (!move.current) {
    TRY_ASSIGN(const bool held, git::on_some_branch(dir, head));
    head_moves = !held;
  } else {
    head_moves = move.resets_current || (move.branch && *move.branch == *move.current);
  }
  if (head_moves) TRY(at_risk(head));
  // The branch put at the target loses what its tip has beyond it.
  if (move.branch) {
    if (auto tip = git::branch_tip(dir, *move.branch)) TRY(at_risk(*tip));
  }
  if (!move.discards_edits && target_known) {
    TRY_ASSIGN(const bool edits_kept, git::edits_in_commit(dir, move.target, &loss.intents));
    loss.edits = !edits_kept;
  }
  return loss;
}

void warn_not_synced(const std::string& rel_path, std::string_view why) {
  console::print("  {} {} — {}, not synced\n", paint("⚠", console::yellow), text::visible(rel_path), why);
}

}  // namespace

Result<bool> keep_work(const fs::path& dir, const std::string& label, const HeadMove& move,
                       AlignPolicy::Unsafe unsafe) {
  using Unsafe = AlignPolicy::Unsafe;
  const bool target_known = !move.target.empty() && git::ref_exists(dir, move.target + "^{commit}");
  // A move to a target the clone lacks fails before HEAD leaves, unless the
  // move fetches it on the way.
  if (!target_known && !move.target_may_arrive) return true;
  TRY_ASSIGN(const Loss loss, loss_of_move(dir, move, target_known));
  if (!loss.commits.empty() && unsafe != Unsafe::SaveCommits) {
    const std::string on = move.branch ? *move.branch
                                       : git::short_commit(git::resolve_ref(dir, move.target).value_or(move.target));
    if (unsafe == Unsafe::Refuse) {
      return fail("{} has commits not on {} ({}): not moved", label, on, git::short_commit(loss.commits.front()));
    }
    warn_not_synced(label, fmt::format("has commits not on {}", on));
    return false;
  }
  if (loss.edits) {
    if (unsafe == Unsafe::Refuse) return fail("{} has uncommitted changes: not moved", label);
    warn_not_synced(label, "has uncommitted changes");
    return false;
  }
  for (const std::string& lost : loss.commits) {
    TRY_ASSIGN(const std::string saved, git::save_commit(dir, lost));
    console::print("  {} {} — {} kept on branch {}\n", paint("⚠", console::yellow), text::visible(label),
                   git::short_commit(lost), paint(saved, console::bold));
  }
  // An intent-to-add entry whose content the target holds (checked above)
  // is staged first: git's checkout would refuse to carry it over.
  if (loss.intents) TRY(git::stage_intents(dir));
  return true;
}

Result<> keep_detached_commit(const fs::path& dir, const std::string& label, const std::string& target) {
  TRY_ASSIGN(const auto current, git::current_branch(dir));
  if (current) return {};
  const HeadMove move{.target = target, .discards_edits = true, .target_may_arrive = true};
  TRY(keep_work(dir, label, move, AlignPolicy::Unsafe::SaveCommits));
  return {};
}

Result<> keep_detached_commits(const std::vector<SubmoduleNode>& nodes) {
  for (const SubmoduleNode& node : nodes) {
    if (!node.initialized) continue;
    // A record that cannot be read leaves every commit at risk: kept.
    const std::string recorded = git::recorded_commit(node.parent_dir, node.path).value_or("");
    TRY(keep_detached_commit(node.dir, node.rel_path, recorded));
  }
  return {};
}

Result<> switch_keeping_work(const fs::path& dir, const std::string& label, const std::string& branch) {
  TRY_ASSIGN(const auto current, git::current_branch(dir));
  if (!current) {
    // git switches to the local branch, else to one it makes from origin's;
    // a branch neither has is made at HEAD, which then stays on it.
    const std::string target = git::branch_tip(dir, branch) ? "refs/heads/" + branch : "refs/remotes/origin/" + branch;
    const HeadMove move{.target = target, .discards_edits = true};
    TRY(keep_work(dir, label, move, AlignPolicy::Unsafe::SaveCommits));
  }
  return git::switch_branch(dir, branch);
}

Result<bool> align(const SubmoduleNode& node, const fs::path& source_dir, const std::string& commit,
                   const AlignPolicy& policy) {
  using Move = AlignPolicy::Move;
  if (auto fetched = bring_commit(node, source_dir, commit, policy); !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }

  TRY_ASSIGN(auto current, git::current_branch(node.dir));
  std::optional<std::string> branch = policy.branch;
  if (policy.move == Move::KeepBranch) branch = current;
  if (policy.move == Move::Detach) branch.reset();

  const HeadMove head_move{.target = commit,
                           .current = current,
                           .branch = branch,
                           .resets_current = policy.move == Move::ResetOnBranch};
  TRY_ASSIGN(const bool safe, keep_work(node.dir, node.rel_path, head_move, policy.unsafe));
  if (!safe) return false;

  if (policy.edits == AlignPolicy::LocalEdits::Discard) {
    if (auto reset = step(node.dir, {"checkout", "--", "."}, policy); !reset) {
      return std::unexpected(std::move(reset.error()));
    }
  }
  switch (policy.move) {
    case Move::Detach:
    case Move::KeepBranch:
    case Move::OnBranch:
      if (auto moved = step(node.dir, git::move_to_args(commit, branch), policy); !moved) {
        return std::unexpected(std::move(moved.error()));
      }
      break;
    case Move::ResetOnBranch:
      if (auto reset = step(node.dir, {"reset", "--hard", commit}, policy); !reset) {
        return std::unexpected(std::move(reset.error()));
      }
      if (auto moved = step(node.dir, {"checkout", "-B", branch.value_or(""), "--"}, policy); !moved) {
        return std::unexpected(std::move(moved.error()));
      }
      break;
  }

  switch (policy.stage) {
    case AlignPolicy::Stage::No:
      break;
    case AlignPolicy::Stage::Yes:
      if (auto staged = git::stage(node.parent_dir, node.path); !staged) {
        return std::unexpected(std::move(staged.error()));
      }
      break;
    case AlignPolicy::Stage::IgnoringFailure:
      stage_in_parent(node);
      break;
  }
  return true;
}

Result<bool> enter_branch(const fs::path& dir, const std::string& label, const std::string& branch) {
  auto entered = git::put_on_branch(dir, branch);
  if (!entered) return entered;
  if (!*entered) {
    console::print("  {} {} — branch '{}' has commits not at its current commit, left as it is: "
                   "merge them by hand (git -C {} merge {}), then run the command again\n",
                   paint("⚠", console::yellow), text::visible(label), text::visible(branch), text::visible(label),
                   text::visible(branch));
  }
  return entered;
}

Result<> check_enter_branch(const SubmoduleNode& node, const std::string& branch) {
  auto tip = git::branch_tip(node.dir, branch);
  if (!tip) return {};
  TRY_ASSIGN(auto head, git::head_commit(node.dir));
  if (head == *tip) return {};
  TRY_ASSIGN(auto behind, git::is_ancestor(node.dir, *tip, head));
  if (behind) return {};
  return fail("{}: branch '{}' has commits not at its current commit ({}); merge them by hand "
              "(git -C {} merge {}) and run the command again",
              node.rel_path, branch, git::short_commit(*tip), node.rel_path, branch);
}

void stage_in_parent(const SubmoduleNode& node) {
  // The parent may refuse (for example a path it does not track); the commit
  // in the submodule stands either way.
  (void)git::stage(node.parent_dir, node.path);
}

}  // namespace velkran::tree
