#include "tree/groups.hpp"

#include <algorithm>

#include "console.hpp"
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

namespace {

const std::vector<std::size_t>* group_of(const SubmoduleTree& tree, std::size_t index) {
  const std::string& url = tree.nodes.at(index).url;
  if (url.empty()) return nullptr;
  auto it = tree.url_groups.find(normalize_url(url));
  return it == tree.url_groups.end() ? nullptr : &it->second;
}

std::optional<std::size_t> canonical_of(const SubmoduleTree& tree, const std::vector<std::size_t>& group) {
  std::optional<std::size_t> best;
  for (std::size_t member : group) {
    if (!best || tree.nodes[member].depth < tree.nodes[*best].depth) best = member;
  }
  return best;
}

}  // namespace

std::optional<std::size_t> canonical_index(const SubmoduleTree& tree, const std::string& key) {
  auto it = tree.url_groups.find(key);
  if (it == tree.url_groups.end()) return std::nullopt;
  return canonical_of(tree, it->second);
}

bool is_canonical(const SubmoduleTree& tree, std::size_t index) {
  const auto* group = group_of(tree, index);
  return group != nullptr && canonical_of(tree, *group) == index;
}

std::vector<std::size_t> other_copies(const SubmoduleTree& tree, std::size_t index) {
  std::vector<std::size_t> others;
  if (const auto* group = group_of(tree, index)) {
    for (std::size_t member : *group) {
      if (member != index) others.push_back(member);
    }
  }
  return others;
}

bool is_duplicated(const SubmoduleTree& tree, std::size_t index) {
  const auto* group = group_of(tree, index);
  return group != nullptr && group->size() > 1;
}

Result<ChangedCopy> changed_copy(const SubmoduleTree& tree, const std::string& key) {
  auto it = tree.url_groups.find(key);
  if (it == tree.url_groups.end()) return ChangedCopy{};
  std::vector<std::size_t> changed;
  for (std::size_t member : it->second) {
    const SubmoduleNode& node = tree.nodes[member];
    if (!node.initialized) continue;
    auto status = git::git_output(node.dir, {"status", "--porcelain", "-uno"});
    if (!status) return std::unexpected(std::move(status.error()));
    if (!status->empty()) changed.push_back(member);
  }
  if (changed.empty()) return ChangedCopy{};
  auto canonical = canonical_of(tree, it->second);
  if (changed.size() == 1) {
    return ChangedCopy{ChangedCopy::Kind::Single, changed.front(), changed.front() != canonical, {}};
  }
  auto first = git::git_output(tree.nodes[changed.front()].dir, {"diff", "HEAD"});
  if (!first) return std::unexpected(std::move(first.error()));
  for (std::size_t i = 1; i < changed.size(); ++i) {
    auto other = git::git_output(tree.nodes[changed[i]].dir, {"diff", "HEAD"});
    if (!other || *other != *first) {
      return ChangedCopy{ChangedCopy::Kind::Conflicting, 0, false, changed};
    }
  }
  bool canonical_changed = canonical && std::find(changed.begin(), changed.end(), *canonical) != changed.end();
  return ChangedCopy{ChangedCopy::Kind::Single, canonical_changed ? *canonical : changed.front(), false, {}};
}

std::vector<std::size_t> bottom_up_order(const SubmoduleTree& tree) {
  std::vector<std::size_t> order(tree.nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return tree.nodes[a].depth > tree.nodes[b].depth;
  });
  return order;
}

std::vector<const std::vector<std::size_t>*> duplicate_groups(const SubmoduleTree& tree) {
  std::vector<const std::vector<std::size_t>*> groups;
  for (const auto& [key, members] : tree.url_groups) {
    if (members.size() > 1) groups.push_back(&members);
  }
  std::sort(groups.begin(), groups.end(),
            [](const auto* a, const auto* b) { return a->front() < b->front(); });
  return groups;
}

void print_summary(const SubmoduleTree& tree) {
  using namespace console;
  unsigned max_depth = 0;
  for (const auto& node : tree.nodes) max_depth = std::max(max_depth, node.depth);
  print("{} {} submodules found ({} unique repos, max depth {})\n", paint("ℹ", cyan), tree.nodes.size(),
        tree.url_groups.size(), max_depth);
  for (const auto* group : duplicate_groups(tree)) {
    std::vector<std::string> paths;
    for (std::size_t member : *group) paths.push_back(tree.nodes[member].rel_path);
    print("  {} duplicate group ({} copies): {}\n", paint("⚠", yellow), group->size(),
          text::join(paths, ", "));
  }
}

}  // namespace velkran::tree
