#include "merge/pointer_updates.hpp"

#include "console.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/reads.hpp"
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

Result<bool> commit_pointer_updates(const std::filesystem::path& dir) {
  // Pointers that differ from HEAD, staged already (by a sync) or not.
  auto raw = git::git_listing(dir, {"diff", "--raw", "--diff-filter=AM", "--ignore-submodules=dirty", "HEAD"});
  if (!raw) {
    // Without a commit there is no HEAD to compare with and nothing to update.
    if (auto head = git::has_ref(dir, "HEAD"); head && !*head) return false;
    return std::unexpected(std::move(raw.error()));
  }
  std::vector<std::string> paths;
  for (const std::string& path : changed_gitlinks(*raw)) {
    // A pointer that cannot be staged is simply left out of the commit.
    if (git::git_succeeds(dir, git::stage_args(path))) paths.push_back(path);
  }
  if (paths.empty()) return false;

  console::print("  {} committing submodule pointer update(s)\n", paint("⟳", console::cyan));
  // Only the pointers: other work the user staged stays staged.
  if (auto committed = git::commit_only(dir, "Update submodule pointers after merge", paths);
      !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return true;
}

}  // namespace velkran::merge
