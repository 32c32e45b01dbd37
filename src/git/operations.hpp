#pragma once
// Changes made to one repository: staging, committing, fetching, moving HEAD
// and branches. Each runs git on the terminal (echoed when verbose) and fails
// with git's exit error.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "git/runner.hpp"

namespace velkran::git {

// The arguments that stage a path: "add -u" for the repository itself (inner
// path "."), else "add", "--" and the path.
Args stage_args(const std::string& inner_path);

// Stages a path of the repository (see stage_args).
Result<> stage(const std::filesystem::path& dir, const std::string& inner_path);

// The arguments that stage new, changed and deleted files under `pathspec`
// ("add", "--" and the paths),
// leaving the submodule pointers at `kept_pointers` as the index has them.
Args stage_under_args(const std::string& pathspec, const std::vector<std::string>& kept_pointers);

// Stages everything under `pathspec` but the pointers at `kept_pointers` (see stage_under_args).
Result<> stage_under(const std::filesystem::path& dir, const std::string& pathspec,
                     const std::vector<std::string>& kept_pointers);

// Stages every change to tracked files ("add -u").
Result<> stage_tracked(const std::filesystem::path& dir);

// Records `commit` in the index as the submodule at `path`, without needing a clone of it.
Result<> stage_pointer(const std::filesystem::path& dir, const std::string& path, const std::string& commit);

// Commits the index with `message`.
Result<> commit(const std::filesystem::path& dir, const std::string& message);

// Commits only `paths` with `message`, as the working tree has them; the rest
// of the index stays staged and uncommitted.
Result<> commit_only(const std::filesystem::path& dir, const std::string& message,
                     const std::vector<std::string>& paths);

// Fetches `remote`.
Result<> fetch(const std::filesystem::path& dir, const std::string& remote);

// The arguments that fetch `commit` from the copy at `source_dir` into a copy
// git runs in. The source is named by its absolute path: git resolves a
// relative one from inside the receiving copy; "--" comes before it.
Args fetch_from_copy_args(const std::filesystem::path& source_dir, const std::string& commit);

// Puts the repository on `branch` at its current commit: creates the branch,
// or moves an existing one forward to HEAD. A branch holding commits HEAD
// lacks is not moved: the repository is left as it is and the answer is false.
Result<bool> put_on_branch(const std::filesystem::path& dir, const std::string& branch);

// Keeps `commit` on the branch "velkran/saved/{short id}" (created when
// missing) and returns that branch's name.
Result<std::string> save_commit(const std::filesystem::path& dir, const std::string& commit);

// The arguments that move HEAD to `commit`: on `branch` ("checkout -B") when
// one is given, else detached.
Args move_to_args(const std::string& commit, const std::optional<std::string>& branch);

// Fast-forwards the current branch to `ref` ("merge --ff-only").
Result<> fast_forward(const std::filesystem::path& dir, const std::string& ref);

// Runs "submodule update --init" followed by `options` (further options, then
// "--" and paths, as the caller needs).
Result<> submodule_update(const std::filesystem::path& dir, const Args& options);

// Runs "submodule sync" for the submodules at `paths` (not recursive: the
// submodules inside them are synced from their own parents).
Result<> submodule_sync(const std::filesystem::path& dir, const std::vector<std::string>& paths);

// Aborts the merge in progress.
Result<> abort_merge(const std::filesystem::path& dir);

// Switches to `branch`, creating it at the current commit when needed; a
// name is never read as a path.
Result<> switch_branch(const std::filesystem::path& dir, const std::string& branch);

// Checks out `branch`, creating it to track `remote`/`branch` when needed.
Result<> checkout_tracking(const std::filesystem::path& dir, const std::string& branch,
                           const std::string& remote);

}  // namespace velkran::git
