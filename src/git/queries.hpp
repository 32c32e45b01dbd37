#pragma once
// Questions asked of one repository, each one or two git calls through the
// runner. A query that can fail says so in its type.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "platform/process.hpp"

namespace velkran::git {

// The current branch's short name; nullopt when HEAD is detached (or unborn
// without a branch); an error only when git cannot start.
Result<std::optional<std::string>> current_branch(const std::filesystem::path& dir);

// The full commit id of HEAD; empty when there is none; an error only when
// git cannot start.
Result<std::string> head_commit(const std::filesystem::path& dir);

// The commit id `ref` names (git's answer as it prints it).
Result<std::string> resolve_ref(const std::filesystem::path& dir, const std::string& ref);

// Whether `ref` names a commit here ("rev-parse --verify").
bool ref_exists(const std::filesystem::path& dir, const std::string& ref);

// Whether `ref` names a commit here; a git that cannot read the repository
// is the error, not "no such ref".
Result<bool> has_ref(const std::filesystem::path& dir, const std::string& ref);

// Whether the object store holds `commit`.
bool has_commit(const std::filesystem::path& dir, const std::string& commit);

// The subject line of the HEAD commit.
Result<std::string> head_subject(const std::filesystem::path& dir);

// The URL of the remote "origin"; the error "Failed to get remote URL for
// 'origin'" over git's failure when git fails or there is no such remote.
Result<std::string> remote_url(const std::filesystem::path& dir);

// Whether a merge is in progress (MERGE_HEAD exists).
bool merge_in_progress(const std::filesystem::path& dir);

// Whether `branch` exists on `remote` (contacts the remote).
bool remote_branch_exists(const std::filesystem::path& dir, const std::string& remote,
                          const std::string& branch);

// Whether `remote` has the branch `branch` (asks the remote); an error when
// the remote cannot be asked.
Result<bool> remote_has_branch(const std::filesystem::path& dir, const std::string& remote,
                               const std::string& branch);

// The remote of local `branch`'s upstream; empty when it has none.
Result<std::string> upstream_remote(const std::filesystem::path& dir, const std::string& branch);

// The top of the working copy whose submodule the working copy at `dir` is,
// as git gives it; empty when it is no submodule.
Result<std::string> superproject_top(const std::filesystem::path& dir);

// The branch the remote's HEAD points at as recorded locally; empty when not
// recorded, nullopt when git cannot start.
std::optional<std::string> remote_default_branch(const std::filesystem::path& dir,
                                                 const std::string& remote);

// The first local branch holding `commit`, or an empty text when none does.
Result<std::string> local_branch_containing(const std::filesystem::path& dir, const std::string& commit);

// The remote-tracking branches holding `commit` ("branch -r --contains"),
// with git's exit status: the listing is read whatever that status says.
Result<process::Outcome> remote_branches_containing(const std::filesystem::path& dir,
                                                    const std::string& commit);

// Whether tracked files have changes, staged or not; git's failure is the error.
Result<bool> has_tracked_changes(const std::filesystem::path& dir);

// Whether the index differs from HEAD; git's failure is the error.
Result<bool> has_staged_changes(const std::filesystem::path& dir);

// Whether the working tree differs from the index; git's failure is the error.
Result<bool> has_unstaged_changes(const std::filesystem::path& dir);

// The commit that the repository at `repo_dir` records for its submodule at
// `path` (index first, then HEAD).
Result<std::string> recorded_commit(const std::filesystem::path& repo_dir, const std::string& path);

// Whether `ancestor` is an ancestor of (or the same commit as) `descendant`.
Result<bool> is_ancestor(const std::filesystem::path& dir, const std::string& ancestor,
                         const std::string& descendant);

// Whether a remote-tracking branch of `remote` holds `commit` (any revision, "HEAD" too).
Result<bool> on_remote_branch(const std::filesystem::path& dir, const std::string& remote,
                              const std::string& commit);

// Whether some local or remote-tracking branch holds `commit`.
Result<bool> on_some_branch(const std::filesystem::path& dir, const std::string& commit);

// The commits HEAD and the local branches hold that no remote-tracking branch
// holds, newest first.
Result<std::vector<std::string>> unpublished_commits(const std::filesystem::path& dir);

// The commit local branch `branch` points at; nullopt when there is no such branch.
std::optional<std::string> branch_tip(const std::filesystem::path& dir, const std::string& branch);

// Whether every tracked file that differs from HEAD (staged or not) already
// has, in the working tree, the content it has in `commit`: moving to
// `commit` would then lose none of the edits. Compared by object ids, so
// no file content is held in memory. `intents`, when given, is set when
// intent-to-add entries ("add -N") were among the edits.
Result<bool> edits_in_commit(const std::filesystem::path& dir, const std::string& commit, bool* intents = nullptr);

// Stages the files of intent-to-add entries ("add -N") with their content:
// git's checkout refuses to carry such an entry to another commit.
Result<> stage_intents(const std::filesystem::path& dir);

// The tree id of the tracked files as the working tree has them (HEAD with
// every staged and unstaged edit): git writes the objects ("stash create"),
// streaming large files, so no file content passes through memory here and
// git's own memory stays flat with file size. The index's file status is
// refreshed first, and intent-to-add entries count with their files' content.
Result<std::string> working_tree_id(const std::filesystem::path& dir);

// Succeeds when `name` is a valid branch name ("check-ref-format --branch");
// otherwise the error "'{name}' is not a valid branch name", or git's start error.
Result<> check_branch_name(const std::filesystem::path& dir, const std::string& name);

}  // namespace velkran::git
