#include "merge/pointer_updates.hpp"

#include "console.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "text.hpp"

namespace velkran::merge {

using console::paint;

std::vector<std::string> changed_gitlinks(std::string_view raw_diff) {
  std::vector<std::string> paths;
  for (std::string_view line : text::lines(raw_diff)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    // ":000000 160000 ..." or ":160000 160000 ...": a gitlink on either side.
    if (line.substr(0, tab).find("160000") == std::string_view::npos) continue;
    paths.emplace_back(line.substr(tab + 1));
  }
  return paths;
}

Result<bool> commit_pointer_updates(const std::filesystem::path& dir, bool verbose) {
  auto raw = git::git_output(dir, {"diff", "--raw", "--diff-filter=AM"});
  if (!raw) return std::unexpected(std::move(raw.error()));
  for (const std::string& path : changed_gitlinks(*raw)) {
    // A pointer that cannot be staged is simply left out of the commit.
    (void)git::git_succeeds(dir, git::stage_args(path));
  }

  auto staged = git::has_staged_changes(dir);
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (!*staged) return false;

  console::print("  {} committing submodule pointer update(s)\n", paint("⟳", console::cyan));
  if (auto committed = git::commit(dir, "Update submodule pointers after merge", verbose);
      !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return true;
}

}  // namespace velkran::merge
