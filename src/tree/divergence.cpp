/*
 * Reads the HEAD commit and subject of duplicate copies and prints the groups whose copies
 * disagree. Groups are read in parallel into a list of copy records, which is then compared and
 * printed on the calling thread, so the report's order does not depend on which read finishes
 * first. Reading and printing are separate steps, which lets a caller use the records without the
 * report.
 */
#include "tree/divergence.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/reads.hpp"
#include "parallel/pool.hpp"
#include "text.hpp"
#include "tree/groups.hpp"

namespace velkran::tree {

using console::paint;

std::vector<CopyInfo> copy_infos(const SubmoduleTree& tree, const std::vector<std::size_t>& members,
                                 CopiesShown shown) {
  std::vector<CopyInfo> copies;
  if (members.empty()) return copies;
  // The members are taken to belong to one group, so the first one is enough to find the canonical
  // copy. Without a group the optional stays empty, equals no member, and no copy is marked.
  const CopyGroup* group = group_of(tree, members.front());
  std::optional<std::size_t> canonical;
  if (group != nullptr) canonical = group->canonical;
  for (std::size_t member : members) {
    const SubmoduleNode& node = tree.nodes[member];
    CopyInfo copy{node.rel_path, "", "", canonical == member};
    if (node.initialized) {
      // One `log -1` for both; a repository without a commit shows "?" and no subject.
      auto head = git::head_summary(node.dir);
      if ((!head || head->commit.empty()) && shown == CopiesShown::Cloned) continue;
      copy.commit = head ? head->commit : "";
      if (copy.commit.empty()) copy.commit = "?";
      copy.subject = git::short_subject(head ? head->subject : "");
    } else {
      if (shown == CopiesShown::Cloned) continue;
      copy.commit = node.recorded;
      copy.subject = "(not cloned)";
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

bool copies_diverge(const std::vector<CopyInfo>& copies) {
  if (copies.size() < 2) return false;
  // Comparing with the first copy is enough: if none differs from it, they are all equal. The ids
  // are compared as text, so `?` differs from any real id, while two copies showing `?` count as
  // agreeing.
  return std::ranges::any_of(copies, [&](const CopyInfo& copy) { return copy.commit != copies.front().commit; });
}

std::vector<std::vector<CopyInfo>> duplicate_copies(const SubmoduleTree& tree, CopiesShown shown, unsigned jobs) {
  // These pointers lead into tree.groups, so the groups must not be rebuilt while the workers run.
  const auto groups = duplicate_groups(tree);
  std::vector<std::vector<CopyInfo>> all(groups.size());
  parallel::ordered(
      groups.size(), jobs, [&](std::size_t i) { return copy_infos(tree, groups[i]->members, shown); },
      [&](std::size_t i, std::vector<CopyInfo> copies) {
        all[i] = std::move(copies);
        return true;
      });
  return all;
}

void print_divergence_heading() {
  using namespace console;
  print("\n{} {}\n", paint("⚠", red | bold), paint("Duplicate submodules on DIFFERENT commits:", red | bold));
}

void print_copies(const std::vector<CopyInfo>& copies) {
  using namespace console;
  for (const CopyInfo& copy : copies) {
    std::string mark = copy.canonical ? paint("★", cyan) : paint("·", red);
    print("    {} {} {} {}\n", mark, paint(text::visible(copy.label), bold),
          paint(git::short_commit(copy.commit), yellow), paint(text::visible(copy.subject), dim));
  }
}

void report_duplicate_commits(const SubmoduleTree& tree, unsigned jobs) {
  bool reported = false;
  for (const std::vector<CopyInfo>& copies : duplicate_copies(tree, CopiesShown::Cloned, jobs)) {
    if (!copies_diverge(copies)) continue;
    // The heading waits for the first diverging group, so a tree whose copies agree prints
    // nothing.
    if (!reported) print_divergence_heading();
    reported = true;
    console::print("\n");
    print_copies(copies);
  }
  if (reported) {
    console::print("\n  {} {}\n", paint("→", console::yellow),
                   paint("Run `velkran sync` to align all copies to the canonical commit", console::yellow));
  }
}

}  // namespace velkran::tree
