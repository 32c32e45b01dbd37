#include "git/queries.hpp"

#include <algorithm>
#include <atomic>
#include <random>
#include <set>

#include <fmt/format.h>

#include "git/reads.hpp"
#include "git/runner.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

namespace {

// Whether git printed anything at all. A git that fails (a repository it
// cannot read) is the error, never an empty answer: a change check must not
// read a broken repository as clean.
Result<bool> prints_something(const fs::path& dir, const Args& args) {
  TRY_ASSIGN(auto output, git_listing(dir, args));
  return !text::trim(output).empty();
}

}  // namespace

Result<std::optional<std::string>> current_branch(const fs::path& dir) {
  TRY_ASSIGN(auto name, git_output(dir, {"symbolic-ref", "--short", "HEAD"}));
  if (name.empty()) return std::nullopt;
  return std::move(name);
}

Result<std::string> head_commit(const fs::path& dir) {
  TRY_ASSIGN(auto head, git_output(dir, {"rev-parse", "HEAD"}));
  // Without any commit git echoes the unresolved name on standard output.
  if (head == "HEAD") return std::string();
  return std::move(head);
}

Result<std::string> resolve_ref(const fs::path& dir, const std::string& ref) {
  return git_output(dir, {"rev-parse", ref});
}

bool ref_exists(const fs::path& dir, const std::string& ref) {
  return git_succeeds(dir, {"rev-parse", "--verify", ref});
}

bool has_commit(const fs::path& dir, const std::string& commit) {
  return git_succeeds(dir, {"cat-file", "-e", commit});
}

Result<std::string> head_subject(const fs::path& dir) { return git_output(dir, {"log", "-1", "--format=%s"}); }

Result<std::string> remote_url(const fs::path& dir) {
  const Args args = {"remote", "get-url", "origin"};
  constexpr std::string_view failed = "Failed to get remote URL for 'origin'";
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()).wrap(std::string(failed)));
  if (!outcome->success()) {
    Error error = exit_error(dir, args, outcome->exit_code, outcome->signal);
    std::string said(text::trim(text::from_utf8_lossy(outcome->err)));
    if (!said.empty()) error.causes.push_back(std::move(said));
    return std::unexpected(std::move(error).wrap(std::string(failed)));
  }
  return std::string(text::trim(text::from_utf8_lossy(outcome->out)));
}

bool merge_in_progress(const fs::path& dir) {
  return git_succeeds(dir, {"rev-parse", "-q", "--verify", "MERGE_HEAD"});
}

bool remote_branch_exists(const fs::path& dir, const std::string& remote, const std::string& branch) {
  auto output = git_output(dir, {"ls-remote", "--heads", "--", remote, branch});
  return output && !output->empty();
}

Result<bool> remote_has_branch(const fs::path& dir, const std::string& remote, const std::string& branch) {
  // Exit status 2: the remote answered and has no such branch.
  const Args args = {"ls-remote", "--exit-code", "--heads", "--", remote, "refs/heads/" + branch};
  TRY_ASSIGN(auto outcome, git_capture(dir, args));
  if (outcome.success()) return true;
  if (outcome.signal == 0 && outcome.exit_code == 2) return false;
  Error error = exit_error(dir, args, outcome.exit_code, outcome.signal);
  std::string said(text::trim(text::from_utf8_lossy(outcome.err)));
  if (!said.empty()) error.causes.push_back(std::move(said));
  return std::unexpected(std::move(error));
}

Result<std::string> upstream_remote(const fs::path& dir, const std::string& branch) {
  TRY_ASSIGN(auto listed, git_output(dir, {"for-each-ref", "--format=%(upstream)%00%(upstream:remotename)",
                                 "refs/heads/" + branch}));
  const std::string_view line = text::trim(listed);
  const std::size_t zero = line.find('\0');
  if (zero == std::string_view::npos || zero == 0) return std::string();
  return std::string(line.substr(zero + 1));
}

Result<std::string> superproject_top(const fs::path& dir) {
  return git_output(dir, {"rev-parse", "--show-superproject-working-tree"});
}

std::optional<std::string> remote_default_branch(const fs::path& dir, const std::string& remote) {
  auto output = git_output(dir, {"symbolic-ref", "refs/remotes/" + remote + "/HEAD"});
  if (!output) return std::nullopt;
  std::string prefix = "refs/remotes/" + remote + "/";
  if (output->starts_with(prefix)) return output->substr(prefix.size());
  return *output;
}

Result<std::string> local_branch_containing(const fs::path& dir, const std::string& commit) {
  TRY_ASSIGN(auto listing, git_output(dir, {"for-each-ref", "--contains", commit, "--format=%(refname:short)", "refs/heads"}));
  auto all = text::lines(listing);
  return all.empty() ? std::string() : std::string(text::trim(all.front()));
}

Result<process::Outcome> remote_branches_containing(const fs::path& dir, const std::string& commit) {
  return git_capture(dir, {"branch", "-r", "--contains", commit});
}

Result<bool> has_tracked_changes(const fs::path& dir) {
  return prints_something(dir, {"status", "--porcelain", "-uno"});
}

Result<bool> has_staged_changes(const fs::path& dir) {
  return prints_something(dir, {"diff", "--cached", "--name-only"});
}

Result<bool> has_unstaged_changes(const fs::path& dir) { return prints_something(dir, {"diff", "--name-only"}); }

Result<std::string> recorded_commit(const fs::path& repo_dir, const std::string& path) {
  TRY_ASSIGN(auto staged, git_output(repo_dir, {"ls-files", "--stage", "--", path}));
  auto staged_fields = text::fields(staged);
  if (staged_fields.size() >= 2) return std::string(staged_fields[1]);

  TRY_ASSIGN(auto committed, git_output(repo_dir, {"ls-tree", "HEAD", "--", path}));
  auto committed_fields = text::fields(committed);
  if (committed_fields.size() >= 3) return std::string(committed_fields[2]);

  return fail("Could not parse submodule commit for '{}' in {}", path, platform::from_path(repo_dir));
}

namespace {

// Exit 0 as true, 1 as false, anything else as git's failure.
Result<bool> yes_or_no(const fs::path& dir, const Args& args) {
  TRY_ASSIGN(auto outcome, git_capture(dir, args));
  if (outcome.success()) return true;
  if (outcome.signal == 0 && outcome.exit_code == 1) return false;
  return std::unexpected(exit_error(dir, args, outcome.exit_code, outcome.signal));
}

}  // namespace

Result<bool> has_ref(const fs::path& dir, const std::string& ref) {
  return yes_or_no(dir, {"rev-parse", "--verify", "--quiet", ref});
}

Result<bool> is_ancestor(const fs::path& dir, const std::string& ancestor, const std::string& descendant) {
  return yes_or_no(dir, {"merge-base", "--is-ancestor", ancestor, descendant});
}

Result<bool> on_remote_branch(const fs::path& dir, const std::string& remote, const std::string& commit) {
  const Args args = {"for-each-ref", "--count=1", "--format=%(refname)", "--contains", commit,
                     "refs/remotes/" + remote + "/"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->success()) return std::unexpected(exit_error(dir, args, outcome->exit_code, outcome->signal));
  return !text::trim(outcome->out).empty();
}

Result<bool> on_some_branch(const fs::path& dir, const std::string& commit) {
  const Args args = {"for-each-ref", "--count=1", "--format=%(refname)", "--contains", commit, "refs/heads",
                     "refs/remotes"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->success()) return std::unexpected(exit_error(dir, args, outcome->exit_code, outcome->signal));
  return !text::trim(outcome->out).empty();
}

Result<std::vector<std::string>> unpublished_commits(const fs::path& dir) {
  TRY_ASSIGN(const std::string listing, git_listing(dir, {"rev-list", "HEAD", "--branches", "--not", "--remotes"}));
  std::vector<std::string> commits;
  for (std::string_view line : text::lines(listing)) {
    if (!text::trim(line).empty()) commits.emplace_back(text::trim(line));
  }
  return commits;
}

std::optional<std::string> branch_tip(const fs::path& dir, const std::string& branch) {
  auto outcome = git_capture(dir, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
  if (!outcome || !outcome->success()) return std::nullopt;
  std::string tip(text::trim(outcome->out));
  if (tip.empty()) return std::nullopt;
  return tip;
}

namespace {

// The NUL-separated paths of a -z listing.
std::set<std::string> nul_paths(const std::string& listing) {
  std::set<std::string> paths;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == std::string::npos) end = listing.size();
    if (end > start) paths.insert(listing.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// The paths whose entries differ between two trees: git compares object
// ids only, so no file content is read.
Result<std::set<std::string>> tree_differences(const fs::path& dir, const std::string& from, const std::string& to) {
  TRY_ASSIGN(auto listing, git_listing(dir, {"diff-tree", "-r", "--name-only", "-z", from, to}));
  return nul_paths(listing);
}

}  // namespace

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// "stash create" adds the changed files to a temporary index. git reads a
// file below core.bigFileThreshold (512 MiB by default) whole into memory,
// and once more for its compressed form; above it, git streams the file
// into a pack. A low threshold here keeps git's memory flat whatever the
// size of the files; the tree id is the same either way.
const Args kStashCreate = {"-c", "core.bigFileThreshold=16m", "stash", "create"};

// Brings the index's file status up to date, so that a file whose status
// alone changed (touched, same content) counts as unchanged. git's exit
// status (files that do differ, an index it may not write) is no error:
// the comparison that follows reads the files either way.
Result<> refresh_index(const fs::path& dir) {
  TRY(git_capture(dir, {"update-index", "-q", "--refresh"}));
  return {};
}

// The tree of what "stash create" printed (HEAD's when it printed nothing:
// the working tree is HEAD's).
Result<std::string> stash_tree(const fs::path& dir, std::string_view created) {
  std::string commit(text::trim(created));
  const Args tree = {"rev-parse", "--verify", (commit.empty() ? std::string("HEAD") : commit) + "^{tree}"};
  auto id = git_capture(dir, tree);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!id->success()) return std::unexpected(exit_error(dir, tree, id->exit_code, id->signal));
  return std::string(text::trim(id->out));
}

// A name for a file of our own beside `path` that no other run uses.
fs::path beside(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  fs::path name = path;
  name += fmt::format(".velkran-{:08x}-{}", random(), counter++);
  return name;
}

// "stash create" refuses an index holding intent-to-add entries ("add -N").
// A copy of the index in which those entries hold the working files' content
// gives the tree the working files make; the user's index stays as it is.
Result<std::string> tree_with_intents(const fs::path& dir, const std::set<std::string>& intents) {
  TRY_ASSIGN(auto where, git_output(dir, {"rev-parse", "--git-path", "index"}));
  fs::path index = platform::to_path(where);
  if (index.is_relative()) index = dir / index;
  const fs::path copy = beside(index);
  std::error_code ec;
  if (!fs::copy_file(index, copy, fs::copy_options::none, ec) || ec) {
    return fail("Could not copy the index {}: {}", platform::from_path(index), ec.message());
  }
  struct Removal {
    const fs::path& file;
    ~Removal() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } removal{copy};
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, ec);
  const Env env = {{"GIT_INDEX_FILE", platform::from_path(copy)}};

  // The paths go on the command line in batches that stay far below the
  // length Windows allows for one.
  auto run = [&](const Args& args) -> Result<> {
    auto ran = git_capture_env(dir, args, env);
    if (!ran) return std::unexpected(std::move(ran.error()));
    if (!ran->success()) return std::unexpected(exit_error(dir, args, ran->exit_code, ran->signal));
    return {};
  };
  const Args add = {"update-index", "--add", "--"};
  Args batch = add;
  std::size_t length = 0;
  for (const std::string& path : intents) {
    batch.push_back(path);
    length += path.size() + 1;
    if (length > 8000) {
      TRY(run(batch));
      batch = add;
      length = 0;
    }
  }
  if (batch.size() > add.size()) {
    TRY(run(batch));
  }
  auto stash = git_capture_env(dir, kStashCreate, env);
  if (!stash) return std::unexpected(std::move(stash.error()));
  if (!stash->success()) return std::unexpected(exit_error(dir, kStashCreate, stash->exit_code, stash->signal));
  return stash_tree(dir, stash->out);
}

// The tree id of the tracked files as the working tree has them, with the
// index as it stands (working_tree_id refreshes it first); `intents` tells
// whether intent-to-add entries were among them.
Result<std::string> worktree_tree(const fs::path& dir, bool* intents_found = nullptr) {
  TRY_ASSIGN(auto stash, git_capture(dir, kStashCreate));
  if (stash.success()) return stash_tree(dir, stash.out);
  // Intent-to-add entries are listed as added between index and working tree.
  TRY_ASSIGN(auto intents, git_listing(dir, {"diff-files", "--name-only", "-z", "--diff-filter=A"}));
  std::set<std::string> paths = nul_paths(intents);
  if (paths.empty()) return std::unexpected(exit_error(dir, kStashCreate, stash.exit_code, stash.signal));
  if (intents_found != nullptr) *intents_found = true;
  return tree_with_intents(dir, paths);
}

// The paths whose index entries differ from HEAD's or whose files differ
// from the index, by file status only.
Result<std::set<std::string>> listed_changes(const fs::path& dir) {
  TRY_ASSIGN(auto listed, git_listing(dir, {"diff-index", "--name-only", "-z", "--ignore-submodules=dirty", "HEAD"}));
  return nul_paths(listed);
}

}  // namespace

Result<bool> edits_in_commit(const fs::path& dir, const std::string& commit, bool* intents) {
  // A quick look first: the plumbing listing compares file status only, so
  // a clean copy costs one git process and no file is read.
  auto changed = listed_changes(dir);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (changed->empty()) return true;
  // A file whose status alone changed is listed too: with the index
  // refreshed, only real edits remain.
  TRY(refresh_index(dir));
  changed = listed_changes(dir);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (changed->empty()) return true;
  // File contents are compared by the object ids of the tree the working
  // files would make, which git writes streaming: neither git nor velkran
  // holds a file or a diff in memory.
  TRY_ASSIGN(auto worktree, worktree_tree(dir, intents));
  auto edited = tree_differences(dir, "HEAD", worktree);
  if (!edited) return std::unexpected(std::move(edited.error()));
  if (!edited->empty()) {
    TRY_ASSIGN(auto apart, tree_differences(dir, commit, worktree));
    if (std::ranges::any_of(*edited, [&](const std::string& path) { return apart.contains(path); })) return false;
  }
  // That tree leaves out what "stash create" ignores: submodule pointers
  // (and files whose status alone changed). git compares those itself; a
  // pointer is a commit id, not file content.
  Args compare = {"--literal-pathspecs", "diff", "--quiet", "--ignore-submodules=dirty", commit, "--"};
  for (const std::string& path : *changed) {
    if (!edited->contains(path)) compare.push_back(path);
  }
  if (compare.back() == "--") return true;
  return yes_or_no(dir, compare);
}

Result<> stage_intents(const fs::path& dir) {
  TRY_ASSIGN(auto listed, git_listing(dir, {"diff-files", "--name-only", "-z", "--diff-filter=A"}));
  std::set<std::string> paths = nul_paths(listed);
  if (paths.empty()) return {};
  Args add = {"--literal-pathspecs", "add", "--"};
  add.insert(add.end(), paths.begin(), paths.end());
  return git_run(dir, add);
}

Result<std::string> working_tree_id(const fs::path& dir) {
  TRY(refresh_index(dir));
  return worktree_tree(dir);
}

Result<> check_branch_name(const fs::path& dir, const std::string& name) {
  if (!name.empty() && !name.starts_with("-")) {
    TRY_ASSIGN(auto checked, git_capture(dir, {"check-ref-format", "--branch", name}));
    if (checked.success()) return {};
  }
  return fail("'{}' is not a valid branch name", name);
}

}  // namespace velkran::git
