#include "git/queries.hpp"

#include "console.hpp"
#include "git/runner.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

std::string current_branch(const fs::path& dir) {
  return git_output(dir, {"symbolic-ref", "--short", "HEAD"}).value_or("");
}

std::string head_commit(const fs::path& dir) {
  std::string head = git_output(dir, {"rev-parse", "HEAD"}).value_or("");
  // Without any commit git echoes the unresolved name on standard output.
  return head == "HEAD" ? "" : head;
}

std::string remote_url(const fs::path& dir) {
  return git_output(dir, {"remote", "get-url", "origin"}).value_or("");
}

bool merge_in_progress(const fs::path& dir) {
  return git_succeeds(dir, {"rev-parse", "-q", "--verify", "MERGE_HEAD"});
}

bool remote_branch_exists(const fs::path& dir, const std::string& remote, const std::string& branch) {
  auto output = git_output(dir, {"ls-remote", "--heads", remote, branch});
  return output && !output->empty();
}

std::optional<std::string> remote_default_branch(const fs::path& dir, const std::string& remote) {
  auto output = git_output(dir, {"symbolic-ref", "refs/remotes/" + remote + "/HEAD"});
  if (!output) return std::nullopt;
  std::string prefix = "refs/remotes/" + remote + "/";
  if (output->starts_with(prefix)) return output->substr(prefix.size());
  return *output;
}

Result<bool> has_tracked_changes(const fs::path& dir) {
  auto output = git_output(dir, {"status", "--porcelain", "-uno"});
  if (!output) return std::unexpected(std::move(output.error()));
  return !output->empty();
}

Result<std::string> recorded_commit(const fs::path& repo_dir, const std::string& path) {
  auto staged = git_output(repo_dir, {"ls-files", "--stage", path});
  if (!staged) return std::unexpected(std::move(staged.error()));
  auto staged_fields = text::fields(*staged);
  if (staged_fields.size() >= 2) return std::string(staged_fields[1]);

  auto committed = git_output(repo_dir, {"ls-tree", "HEAD", path});
  if (!committed) return std::unexpected(std::move(committed.error()));
  auto committed_fields = text::fields(*committed);
  if (committed_fields.size() >= 3) return std::string(committed_fields[2]);

  return fail("Could not parse submodule commit for '{}' in {}", path, platform::from_path(repo_dir));
}

Result<> switch_branch(const fs::path& dir, const std::string& branch, bool verbose) {
  std::string current = current_branch(dir);
  if (!current.empty() && current == branch) return {};
  if (git_succeeds(dir, {"checkout", branch})) {
    if (verbose) console::print("  Switched to existing branch '{}'\n", branch);
    return {};
  }
  return git_run(dir, {"checkout", "-b", branch}, verbose);
}

Result<> checkout_tracking(const fs::path& dir, const std::string& branch, const std::string& remote,
                           bool verbose) {
  if (git_succeeds(dir, {"checkout", branch})) return {};
  return git_run(dir, {"checkout", "-b", branch, "--track", remote + "/" + branch}, verbose);
}

}  // namespace velkran::git
