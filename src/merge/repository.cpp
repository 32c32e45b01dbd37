#include "merge/repository.hpp"

#include <optional>

#include "console.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "merge/pointer_conflicts.hpp"
#include "merge/pointer_updates.hpp"

namespace velkran::merge {

namespace fs = std::filesystem;
using console::paint;
using Kind = MergeOutcome::Kind;

namespace {

// Puts a detached HEAD back on `root_branch` and brings that branch up to its
// remote counterpart. Yields the Skipped outcome when the remote lacks the
// branch, nothing when the repository is on the branch now.
Result<std::optional<MergeOutcome>> reattach(const fs::path& dir, const std::string& remote,
                              const std::string& root_branch) {
  if (!git::remote_branch_exists(dir, remote, root_branch)) {
    return MergeOutcome{Kind::Skipped, fmt::format("detached HEAD, '{}' not found on remote", root_branch)};
  }
  console::print("  {} re-attaching to '{}'\n", paint("↻", console::cyan), root_branch);
  if (auto tracked = git::checkout_tracking(dir, root_branch, remote); !tracked) {
    return std::unexpected(std::move(tracked.error()));
  }
  // Only a fast-forward: a local branch that went its own way stays as it is
  // rather than being left in the middle of an unasked-for merge.
  (void)git::git_run_ok(dir, {"merge", "--ff-only", fmt::format("{}/{}", remote, root_branch), "--no-edit"});
  return std::nullopt;
}

}  // namespace

Result<MergeOutcome> merge_repository(const fs::path& dir, const std::string& name,
                                      const std::string& remote, const std::string& root_branch) {
  if (git::merge_in_progress(dir)) {
    console::print("  {} merge already in progress — resolve and commit, or run {}\n",
                   paint("⚠", console::yellow), paint("velkran merge --abort", console::bold));
    return MergeOutcome{Kind::Paused, {}};
  }

  TRY_ASSIGN(auto start_head, git::head_commit(dir));

  // A failed query counts as a detached HEAD here.
  std::string current = git::current_branch(dir).value_or(std::nullopt).value_or("");
  if (current.empty()) {
    TRY_ASSIGN(auto reattached, reattach(dir, remote, root_branch));
    if (reattached) return *reattached;
    current = root_branch;
  }

  if (auto committed = commit_pointer_updates(dir); !committed) {
    return std::unexpected(std::move(committed.error()));
  }

  if (current == name) return MergeOutcome{Kind::Skipped, fmt::format("already on '{}'", name)};
  if (!git::remote_branch_exists(dir, remote, name)) {
    return MergeOutcome{Kind::Skipped, fmt::format("'{}' not found on remote", name)};
  }

  const std::string source = fmt::format("{}/{}", remote, name);
  console::print("  {} merging {} into {}\n", paint("⇄", console::cyan), paint(source, console::yellow),
                 paint(current, console::green));

  TRY_ASSIGN(auto before, git::head_commit(dir));

  TRY_ASSIGN(auto merged, git::git_run_ok(dir, {"merge", source, "--no-edit"}));
  if (!merged) return resolve_pointer_conflicts(dir);

  TRY_ASSIGN(auto after, git::head_commit(dir));

  if (after != before) {
    console::print("  {} merge successful\n", paint("✔", console::green));
    return MergeOutcome{Kind::Merged, {}};
  }
  if (after == start_head) return MergeOutcome{Kind::UpToDate, {}};
  console::print("  {} already up to date (submodule pointers updated)\n", paint("✔", console::green));
  return MergeOutcome{Kind::Merged, {}};
}

}  // namespace velkran::merge
