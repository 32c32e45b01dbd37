/*
 * Asks git directly about a repository's index and moves a detached HEAD onto a branch, handing
 * git's errors back to the caller.
 */
#include "commands/commit_steps.hpp"

#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"

namespace velkran::commands {

Result<bool> has_staged_changes(const std::filesystem::path& dir) {
  auto names = git::git_output(dir, {"diff", "--cached", "--name-only"});
  if (!names) return std::unexpected(std::move(names.error()));
  // A git failure has already returned, so an empty list means nothing is staged.
  return !names->empty();
}

Result<> ensure_branch_for_commit(const std::filesystem::path& dir, const std::string& rel_path,
                                  const std::optional<std::string>& root_branch, bool verbose) {
  using namespace console;
  if (!git::current_branch(dir).empty()) return {};
  if (root_branch) {
    print("  {} {} — detached HEAD, switching to branch '{}'\n", paint("⚠", yellow), rel_path,
          *root_branch);
    // -B resets an existing branch to the current HEAD, so the commit checked out stays the same.
    return git::git_run(dir, {"checkout", "-B", *root_branch}, verbose);
  }
  print("  {} {} — detached HEAD, root also detached — committing on detached HEAD\n",
        paint("⚠", yellow), rel_path);
  return {};
}

}  // namespace velkran::commands
