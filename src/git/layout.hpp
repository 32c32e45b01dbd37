#pragma once
// Where a working tree keeps its repository, and what its HEAD names, read
// from the files themselves where that is certain to be what git would find;
// every answer is "unknown" (nullopt) where git might see it otherwise, and
// the caller then asks git.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkran::git {

// The git directory of the working tree `dir` (absolute), when everything git
// checks before using it can be told without running git: a `.git` directory,
// or a `.git` file naming its git directory; a git directory of the ordinary
// shape (HEAD, objects, refs; not a linked worktree); all of it owned by the
// current user; no environment variable that moves the repository.
std::optional<std::filesystem::path> git_directory(const std::filesystem::path& dir);

// The object id that `packed` (a packed-refs file) gives the reference `name`.
std::optional<std::string> packed_ref(std::string_view packed, std::string_view name);

// The commit HEAD of the git directory `gitdir` names: its own id when
// detached, else the id of the branch it names (loose or packed, through a
// few symbolic references). nullopt without a commit and wherever the files
// are not of the plain forms git writes.
std::optional<std::string> head_commit_from_files(const std::filesystem::path& gitdir);

// An operation git stopped in the middle of, waiting for the user.
enum class Operation { None, Merge, Rebase, CherryPick, Revert };

// The operation the state files in the git directory `gitdir` say is under
// way (a rebase before the merge or pick it may be doing).
Operation operation_in_progress(const std::filesystem::path& gitdir);

// Whether the repository replaces objects (refs/replace), which changes what
// git shows of them; true where that cannot be told.
bool has_replacements(const std::filesystem::path& gitdir);

}  // namespace velkran::git
