/*
 * Groups the nodes of a submodule tree into copies of the same repository and answers questions
 * about those groups. index_copies fills in the node keys and the group list from the URLs; the
 * lookups and the functions built on them read that result, so it must run first and again after
 * nodes or URLs change. Nodes with an empty key belong to no group, and the lookups report that as
 * null, empty or false. The remaining functions derive processing orders from depth and
 * directories, and print a summary.
 */
#include "tree/groups.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "text.hpp"

namespace velkran::tree {

std::string normalize_url(std::string_view url) {
  // Lower-cased first and stripped until neither ending is left, so that a
  // key normalises to itself ("A.GIT" and "a/.git" give "a" like "a.git").
  std::string key = text::to_lower(url);
  while (true) {
    if (key.ends_with('/')) {
      key.pop_back();
    } else if (key.ends_with(".git")) {
      key.resize(key.size() - 4);
    } else {
      return key;
    }
  }
}

void index_copies(SubmoduleTree& tree) {
  // Rebuilding the list invalidates group pointers handed out earlier by find_group or
  // duplicate_groups.
  tree.groups.clear();
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    SubmoduleNode& node = tree.nodes[i];
    node.key = node.url.empty() ? std::string() : normalize_url(node.url);
    if (node.key.empty()) continue;
    // The current group count is the position a new group will get; for a known key, emplace keeps
    // the stored position instead.
    auto [found, inserted] = position.emplace(node.key, tree.groups.size());
    if (inserted) tree.groups.push_back({node.key, {}, i});
    // The reference is taken after the push_back above, which may move the groups in memory.
    CopyGroup& group = tree.groups[found->second];
    group.members.push_back(i);
    // The strict comparison leaves a tie with the earlier node: members at depths 2, 1 and 1 make
    // the second one canonical.
    if (node.depth < tree.nodes[group.canonical].depth) group.canonical = i;
  }
}

const CopyGroup* find_group(const SubmoduleTree& tree, std::string_view key) {
  auto found = std::ranges::find(tree.groups, key, &CopyGroup::key);
  return found == tree.groups.end() ? nullptr : &*found;
}

const CopyGroup* group_of(const SubmoduleTree& tree, std::size_t index) {
  // An index outside the tree throws here instead of reading past the nodes.
  const std::string& key = tree.nodes.at(index).key;
  if (key.empty()) return nullptr;
  return find_group(tree, key);
}

std::optional<std::size_t> canonical_index(const SubmoduleTree& tree, std::string_view key) {
  const CopyGroup* group = find_group(tree, key);
  if (group == nullptr) return std::nullopt;
  return group->canonical;
}

bool is_canonical(const SubmoduleTree& tree, std::size_t index) {
  const CopyGroup* group = group_of(tree, index);
  return group != nullptr && group->canonical == index;
}

std::vector<std::size_t> other_copies(const SubmoduleTree& tree, std::size_t index) {
  std::vector<std::size_t> others;
  if (const CopyGroup* group = group_of(tree, index)) {
    for (std::size_t member : group->members) {
      if (member != index) others.push_back(member);
    }
  }
  return others;
}

bool is_duplicated(const SubmoduleTree& tree, std::size_t index) {
  const CopyGroup* group = group_of(tree, index);
  return group != nullptr && group->members.size() > 1;
}

// Reduces a group to one copy that can stand for its changes. Copies that are not initialised are
// skipped, and a git failure in any copy read ends the call with that error.
Result<ChangedCopy> changed_copy(const SubmoduleTree& tree, const CopyGroup& group) {
  std::vector<std::size_t> changed;
  for (std::size_t member : group.members) {
    const SubmoduleNode& node = tree.nodes[member];
    if (!node.initialized) continue;
    TRY_ASSIGN(auto dirty, git::has_tracked_changes(node.dir));
    if (dirty) changed.push_back(member);
  }
  if (changed.empty()) return ChangedCopy{};
  if (changed.size() == 1) {
    // Here alone can the answer be marked as elsewhere: one copy has changes and it is not the
    // canonical one.
    return ChangedCopy{ChangedCopy::Kind::Single, changed.front(), changed.front() != group.canonical, {}};
  }
  // Copies agree when their tracked files hold the same content: the trees
  // git writes for them, never the diffs held in memory.
  TRY_ASSIGN(auto first, git::working_tree_id(tree.nodes[changed.front()].dir));
  for (std::size_t i = 1; i < changed.size(); ++i) {
    TRY_ASSIGN(auto other, git::working_tree_id(tree.nodes[changed[i]].dir));
    if (other != first) {
      // The answer lists every changed copy, including those that agree with each other; the index
      // 0 is only a filler.
      return ChangedCopy{ChangedCopy::Kind::Conflicting, 0, false, changed};
    }
  }
  // The changes are identical at this point, so any changed copy would do; the canonical one is
  // preferred, else the first in group order.
  bool canonical_changed = std::ranges::find(changed, group.canonical) != changed.end();
  return ChangedCopy{ChangedCopy::Kind::Single, canonical_changed ? group.canonical : changed.front(), false, {}};
}

std::vector<std::size_t> bottom_up_order(const SubmoduleTree& tree) {
  std::vector<std::size_t> order(tree.nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort keeps nodes of equal depth in tree order: depths 1, 2, 2 give the order 1, 2,
  // 0.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return tree.nodes[a].depth > tree.nodes[b].depth;
  });
  return order;
}

std::vector<std::vector<std::size_t>> parents_first(const SubmoduleTree& tree) {
  std::vector<std::vector<std::size_t>> after(tree.nodes.size());
  // Each directory's node, the latest in pre-order so far: a parent comes before its submodules.
  std::map<std::filesystem::path, std::size_t> latest;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    // The lookup comes before the node's own entry is added, so only earlier nodes can be found.
    // For `app` followed by `app/lib` the result is an empty list and then {0}; a node whose
    // parent directory belongs to no earlier node waits for nothing.
    if (auto parent = latest.find(tree.nodes[i].parent_dir); parent != latest.end()) after[i].push_back(parent->second);
    latest.insert_or_assign(tree.nodes[i].dir, i);
  }
  return after;
}

std::vector<const CopyGroup*> duplicate_groups(const SubmoduleTree& tree) {
  std::vector<const CopyGroup*> groups;
  for (const CopyGroup& group : tree.groups) {
    if (group.members.size() > 1) groups.push_back(&group);
  }
  return groups;
}

void print_summary(const SubmoduleTree& tree) {
  using namespace console;
  unsigned max_depth = 0;
  for (const auto& node : tree.nodes) max_depth = std::max(max_depth, node.depth);
  // Nodes without a key count as submodules here but not as unique repositories, since they are in
  // no group.
  print("{} {} submodules found ({} unique repos, max depth {})\n", paint("ℹ", cyan), tree.nodes.size(),
        tree.groups.size(), max_depth);
  for (const CopyGroup* group : duplicate_groups(tree)) {
    std::vector<std::string> paths;
    for (std::size_t member : group->members) paths.push_back(text::visible(tree.nodes[member].rel_path));
    print("  {} duplicate group ({} copies): {}\n", paint("⚠", yellow), group->members.size(),
          text::join(paths, ", "));
  }
}

}  // namespace velkran::tree
