#include "tree/align.hpp"

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"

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

}  // namespace

Result<> align(const SubmoduleNode& node, const fs::path& source_dir, const std::string& commit,
               const AlignPolicy& policy, bool verbose) {
  using Move = AlignPolicy::Move;
  if (auto fetched = bring_commit(node, source_dir, commit, policy, verbose); !fetched) return fetched;

  std::optional<std::string> branch = policy.branch;
  if (policy.move == Move::KeepBranch) branch = git::current_branch(node.dir).value_or(std::nullopt);
  if (policy.edits == AlignPolicy::LocalEdits::Discard) {
    if (auto reset = step(node.dir, {"checkout", "--", "."}, policy, verbose); !reset) return reset;
  }
  switch (policy.move) {
    case Move::Detach:
      branch.reset();
      [[fallthrough]];
    case Move::KeepBranch:
    case Move::OnBranch:
      if (auto moved = step(node.dir, git::move_to_args(commit, branch), policy, verbose); !moved) return moved;
      break;
    case Move::ResetOnBranch:
      if (auto reset = step(node.dir, {"reset", "--hard", commit}, policy, verbose); !reset) return reset;
      if (auto moved = step(node.dir, {"checkout", "-B", branch.value_or("")}, policy, verbose); !moved) {
        return moved;
      }
      break;
  }

  switch (policy.stage) {
    case AlignPolicy::Stage::No:
      break;
    case AlignPolicy::Stage::Yes:
      return git::stage(node.parent_dir, node.path, verbose);
    case AlignPolicy::Stage::IgnoringFailure:
      stage_in_parent(node, verbose);
      break;
  }
  return {};
}

void stage_in_parent(const SubmoduleNode& node, bool verbose) {
  // The parent may refuse (for example a path it does not track); the commit
  // in the submodule stands either way.
  (void)git::stage(node.parent_dir, node.path, verbose);
}

}  // namespace velkran::tree
