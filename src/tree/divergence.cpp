#include "tree/divergence.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/queries.hpp"
#include "tree/groups.hpp"

namespace velkran::tree {

using console::paint;

void report_duplicate_commits(const SubmoduleTree& tree) {
  bool reported = false;
  for (const CopyGroup* group : duplicate_groups(tree)) {
    std::vector<std::pair<std::size_t, std::string>> heads;
    for (std::size_t member : group->members) {
      const auto& node = tree.nodes[member];
      if (!node.initialized) continue;
      auto head = git::head_commit(node.dir);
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
      std::string mark = group->canonical == member ? paint("★", console::cyan) : paint("·", console::red);
      std::string subject = git::head_subject(node.dir).value_or("?");
      console::print("    {} {} {} {}\n", mark, paint(node.rel_path, console::bold),
                     paint(git::short_commit(commit), console::yellow),
                     paint(git::short_subject(subject), console::dim));
    }
  }
  if (reported) {
    console::print("\n  {} {}\n", paint("→", console::yellow),
                   paint("Run `velkran sync` to align all copies to the canonical commit",
                         console::yellow));
  }
}

}  // namespace velkran::tree
