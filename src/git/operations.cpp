#include "git/operations.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/queries.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

Args stage_args(const std::string& inner_path) {
  if (inner_path == ".") return {"add", "-u"};
  // A file named "-A" must be staged as a file, not stage the whole repository.
  return {"add", "--", inner_path};
}

Result<> stage(const fs::path& dir, const std::string& inner_path) {
  return git_run(dir, stage_args(inner_path));
}

Args stage_under_args(const std::string& pathspec, const std::vector<std::string>& kept_pointers) {
  Args args = {"add", "--", pathspec};
  // Literal: a submodule path is a name, never a pattern.
  for (const std::string& path : kept_pointers) args.push_back(":(exclude,literal)" + path);
  return args;
}

Result<> stage_under(const fs::path& dir, const std::string& pathspec, const std::vector<std::string>& kept_pointers) {
  return git_run(dir, stage_under_args(pathspec, kept_pointers));
}

Result<> stage_tracked(const fs::path& dir) { return git_run(dir, {"add", "-u"}); }

Result<> stage_pointer(const fs::path& dir, const std::string& path, const std::string& commit) {
  return git_run(dir, {"update-index", "--cacheinfo", fmt::format("160000,{},{}", commit, path)});
}

Result<> commit(const fs::path& dir, const std::string& message) {
  return git_run(dir, {"commit", "-m", message});
}

Result<> commit_only(const fs::path& dir, const std::string& message, const std::vector<std::string>& paths) {
  // git reads a path given with --only from the work tree, and a submodule
  // that is not checked out has nothing there: such pointers are committed
  // from the index, which is exact when nothing else is staged; otherwise they
  // stay staged rather than take the user's staged work into this commit.
  std::vector<std::string> present;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (fs::exists(dir / platform::to_path(path) / ".git", ec)) present.push_back(path);
  }
  if (present.size() < paths.size()) {
    TRY_ASSIGN(auto staged, git_output(dir, {"-c", "core.quotePath=false", "diff", "--cached", "--name-only"}));
    bool only_these = std::ranges::all_of(text::lines(staged), [&](std::string_view line) {
      return line.empty() || std::ranges::find(paths, line) != paths.end();
    });
    if (only_these) return commit(dir, message);
    if (present.empty()) return {};
  }
  Args args = {"commit", "-m", message, "--only", "--"};
  args.insert(args.end(), present.begin(), present.end());
  return git_run(dir, args);
}

Result<> fetch(const fs::path& dir, const std::string& remote) {
  return git_run_transfer(dir, {"fetch", "--", remote});
}

Args fetch_from_copy_args(const fs::path& source_dir, const std::string& commit) {
  std::error_code ec;
  fs::path source = fs::absolute(source_dir, ec);
  return {"fetch", "--", platform::from_path(ec ? source_dir : source), commit};
}

Result<bool> put_on_branch(const fs::path& dir, const std::string& branch) {
  auto tip = branch_tip(dir, branch);
  if (!tip) {
    if (auto made = git_run(dir, {"switch", "-c", branch}); !made) return std::unexpected(made.error());
    return true;
  }
  TRY_ASSIGN(auto head, head_commit(dir));
  if (*tip != head) {
    TRY_ASSIGN(auto behind, is_ancestor(dir, *tip, head));
    if (!behind) return false;
  }
  const Args args = *tip == head ? Args{"switch", branch} : Args{"switch", "-C", branch};
  if (auto moved = git_run(dir, args); !moved) return std::unexpected(moved.error());
  return true;
}

Result<std::string> save_commit(const fs::path& dir, const std::string& commit) {
  std::string name = "velkran/saved/" + short_commit(commit);
  if (auto tip = branch_tip(dir, name); tip && *tip == commit) return name;
  if (auto made = git_run(dir, {"branch", "-f", name, commit}); !made) {
    return std::unexpected(made.error());
  }
  return name;
}

Args move_to_args(const std::string& commit, const std::optional<std::string>& branch) {
  if (branch) return {"checkout", "-B", *branch, commit, "--"};
  return {"checkout", "--detach", commit, "--"};
}

Result<> fast_forward(const fs::path& dir, const std::string& ref) {
  return git_run(dir, {"merge", "--ff-only", ref});
}

Result<> submodule_update(const fs::path& dir, const Args& options) {
  Args args = {"submodule", "update", "--init"};
  args.insert(args.end(), options.begin(), options.end());
  return git_run_transfer(dir, args);
}

Result<> submodule_sync(const fs::path& dir, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  Args args = {"submodule", "sync", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return git_run(dir, args);
}

Result<> abort_merge(const fs::path& dir) { return git_run(dir, {"merge", "--abort"}); }

Result<> switch_branch(const fs::path& dir, const std::string& branch) {
  auto current = current_branch(dir).value_or(std::nullopt);
  if (current && *current == branch) return {};
  if (git_succeeds(dir, {"switch", branch})) {
    if (console::verbose()) console::print("  Switched to existing branch '{}'\n", branch);
    return {};
  }
  return git_run(dir, {"switch", "-c", branch});
}

Result<> checkout_tracking(const fs::path& dir, const std::string& branch, const std::string& remote) {
  if (git_succeeds(dir, {"switch", branch})) return {};
  // Only a missing branch is created: when the branch exists, the switch
  // failed for another reason (a lock held, changes in the way), and git's
  // own error is what the user sees.
  if (git_succeeds(dir, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch})) {
    return git_run(dir, {"switch", branch});
  }
  return git_run(dir, {"switch", "-c", branch, "--track", remote + "/" + branch});
}

}  // namespace velkran::git
