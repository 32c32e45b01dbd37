#include "commands/duplicate_report.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "commands/subject.hpp"
#include "console.hpp"
#include "git/runner.hpp"
#include "tree/groups.hpp"

namespace velkran::commands {

using console::paint;

void report_duplicate_commits(const tree::SubmoduleTree& tree) {
  // Groups in order of their first member, for a stable report.
  std::vector<const std::vector<std::size_t>*> groups;
  for (const auto& [key, members] : tree.url_groups) {
    if (members.size() >= 2) groups.push_back(&members);
  }
  std::ranges::sort(groups, {}, [](const auto* members) { return members->front(); });

  bool reported = false;
  for (const auto* members : groups) {
    std::vector<std::pair<std::size_t, std::string>> heads;
    for (std::size_t member : *members) {
      const auto& node = tree.nodes[member];
      if (!node.initialized) continue;
      auto head = git::git_output(node.dir, {"rev-parse", "HEAD"});
      if (head) heads.emplace_back(member, std::move(*head));
    }
    if (heads.size() < 2) continue;
    bool all_equal = std::ranges::all_of(
        heads, [&](const auto& entry) { return entry.second == heads.front().second; });
    if (all_equal) continue;

    if (!reported) {
      console::print("\n{} {}\n", paint("⚠", console::red | console::bold),
                     paint("Duplicate submodules on DIFFERENT commits:", console::red | console::bold));
      reported = true;
    }
    console::print("\n");
    for (const auto& [member, commit] : heads) {
      const auto& node = tree.nodes[member];
      auto canonical = tree::canonical_index(tree, tree::normalize_url(node.url));
      std::string mark = canonical == member ? paint("★", console::cyan) : paint("·", console::red);
      std::string subject = git::git_output(node.dir, {"log", "-1", "--format=%s"}).value_or("?");
      console::print("    {} {} {} {}\n", mark, paint(node.rel_path, console::bold),
                     paint(short_commit(commit), console::yellow),
                     paint(short_subject(subject), console::dim));
    }
  }
  if (reported) {
    console::print("\n  {} {}\n", paint("→", console::yellow),
                   paint("Run `velkran sync` to align all copies to the canonical commit",
                         console::yellow));
  }
}

}  // namespace velkran::commands
