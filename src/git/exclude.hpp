#pragma once
// Keeping a file out of git's reach: whether git tracks it, and the
// repository's own exclude list (never committed, unlike .gitignore).

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

namespace velkran::git {

// Where the exclude list of the repository holding `dir` lives, and the path
// of `dir` inside its working copy.
struct ExcludeFile {
  std::filesystem::path path;  // .git/info/exclude, or the gitdir's one behind a .git file
  std::string prefix;          // "" at the top, else "sub/dir/"
};

// The exclude list for `dir` (asks git, so a .git file or a worktree leads to
// the right gitdir); nullopt when `dir` is in no working copy.
Result<std::optional<ExcludeFile>> exclude_file(const std::filesystem::path& dir);

// Whether git tracks the file `name` of `dir` (false outside a working copy).
Result<bool> is_tracked(const std::filesystem::path& dir, const std::string& name);

// The exclude-list line that matches exactly the file `name` of the directory
// at `prefix`: anchored with "/", glob characters escaped.
std::string exclude_pattern(const std::string& prefix, const std::string& name);

}  // namespace velkran::git
