#include "app/working_copy.hpp"

#include <fmt/format.h>

#include <system_error>

#include "console.hpp"
#include "git/queries.hpp"
#include "platform/path.hpp"

namespace velkran {

namespace fs = std::filesystem;

namespace {

// Whether `dir` holds a ".git" directory or file (a submodule's or a linked
// worktree's pointer to its gitdir).
bool has_git_entry(const fs::path& dir) {
  std::error_code ec;
  auto status = fs::status(dir / ".git", ec);
  return !ec && (fs::is_directory(status) || fs::is_regular_file(status));
}

// The nearest directory strictly above `dir` (absolute and normal) holding a ".git".
std::optional<fs::path> git_entry_above(fs::path dir) {
  if (!dir.has_filename()) dir = dir.parent_path();
  while (dir.has_relative_path()) {
    dir = dir.parent_path();
    if (has_git_entry(dir)) return dir;
  }
  return std::nullopt;
}

fs::path absolute_normal(const fs::path& dir, std::error_code& ec) {
  return fs::absolute(dir, ec).lexically_normal();
}

Error not_a_top(const fs::path& dir) {
  return make_error("'{}' is not the top of a git working copy", platform::from_path(dir));
}

}  // namespace

Result<> check_working_copy_top(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec) && has_git_entry(dir)) return {};
  Error error = not_a_top(dir);
  fs::path absolute = absolute_normal(dir, ec);
  if (!ec) {
    if (auto top = git_entry_above(absolute)) {
      error.causes.push_back(fmt::format("the working copy's top is '{}': run velkran there or pass -C",
                                         platform::from_path(*top)));
    }
  }
  return std::unexpected(std::move(error));
}

Result<WorkingCopy> find_working_copy(const fs::path& start) {
  WorkingCopy copy;
  std::error_code ec;
  if (fs::is_directory(start, ec) && has_git_entry(start)) {
    copy.top = start;
  } else {
    fs::path absolute = absolute_normal(start, ec);
    std::optional<fs::path> top = ec ? std::nullopt : git_entry_above(absolute);
    if (!top) return std::unexpected(not_a_top(start));
    copy.top = *top;
  }

  // Only a working copy inside another one can be a submodule.
  fs::path here = absolute_normal(copy.top, ec);
  if (ec || !git_entry_above(here)) return copy;
  std::string outer;
  for (fs::path dir = copy.top;;) {
    TRY_ASSIGN(auto above, git::superproject_top(dir));
    if (above.empty()) break;
    outer = std::move(above);
    dir = platform::to_path(outer);
  }
  if (outer.empty()) return copy;

  fs::path project = platform::to_path(outer).lexically_normal();
  fs::path inner = fs::canonical(copy.top, ec);
  if (ec) inner = here;
  fs::path project_canonical = fs::canonical(project, ec);
  if (ec) project_canonical = project;
  fs::path relative = inner.lexically_relative(project_canonical);
  copy.project_top = project;
  copy.path_in_project = platform::from_path_generic(relative.empty() ? inner : relative);
  return copy;
}

std::string submodule_notice(const WorkingCopy& copy) {
  using namespace console;
  const std::string top = copy.project_top ? platform::from_path(*copy.project_top) : std::string();
  return fmt::format("{} {} is a submodule of {}: working on it alone; run velkran in {} for the whole project\n",
                     paint("ℹ", cyan), copy.path_in_project, top, top);
}

}  // namespace velkran
