#pragma once
// Which working copy a run works on: the directory named with -C, which must
// be the top of a working copy, or else the top of the working copy around
// the current directory, as git finds it.

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

namespace velkran {

struct WorkingCopy {
  std::filesystem::path top;  // the directory the run works on
  // When `top` is a submodule's working copy: the top of the outermost
  // project holding it, and `top`'s path from there ("/" separated).
  std::optional<std::filesystem::path> project_top;
  std::string path_in_project;
};

// Fails unless `dir` is the top of a working copy, naming the top above it
// when there is one. Looks at the file system only; starts no git.
Result<> check_working_copy_top(const std::filesystem::path& dir);

// The top of the working copy holding `start` (the nearest directory at or
// above it with a ".git"), and the outermost project it is a submodule of.
// git is asked only when a directory above that top holds a ".git" too.
Result<WorkingCopy> find_working_copy(const std::filesystem::path& start);

// The line telling that a run works on one submodule alone:
// "ℹ {path} is a submodule of {top}: working on it alone; run velkran in {top} for the whole project".
std::string submodule_notice(const WorkingCopy& copy);

}  // namespace velkran
