#include "merge/order.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "tree/groups.hpp"

namespace velkran::merge {

std::vector<std::size_t> merge_candidates(const tree::SubmoduleTree& tree) {
  std::vector<std::size_t> candidates;
  std::set<std::string> taken;
  for (std::size_t index = 0; index < tree.nodes.size(); ++index) {
    const tree::SubmoduleNode& node = tree.nodes[index];
    if (!node.initialized || !tree::is_canonical(tree, index)) continue;
    if (taken.insert(node.key).second) candidates.push_back(index);
  }
  return candidates;
}

std::vector<std::size_t> merge_order(const tree::SubmoduleTree& tree) {
  const std::vector<std::size_t> candidates = merge_candidates(tree);

  std::map<std::size_t, unsigned> in_degree;
  std::map<std::size_t, std::vector<std::size_t>> successors;
  for (std::size_t candidate : candidates) in_degree[candidate] = 0;

  // A repository that directly contains a copy of `target` waits for it.
  for (std::size_t target : candidates) {
    const tree::CopyGroup* group = tree::group_of(tree, target);
    if (group == nullptr) continue;
    for (std::size_t copy : group->members) {
      if (copy == target) continue;
      for (std::size_t container : candidates) {
        if (container == target) continue;
        if (tree.nodes[container].dir == tree.nodes[copy].parent_dir) {
          successors[target].push_back(container);
          ++in_degree[container];
        }
      }
    }
  }

  std::vector<std::size_t> order;
  while (order.size() < candidates.size()) {
    std::vector<std::size_t> layer;
    for (const auto& [index, count] : in_degree) {
      if (count == 0) layer.push_back(index);
    }
    if (layer.empty()) break;
    std::ranges::stable_sort(layer, std::greater<>{},
                             [&](std::size_t index) { return tree.nodes[index].depth; });
    for (std::size_t index : layer) {
      order.push_back(index);
      in_degree.erase(index);
      for (std::size_t next : successors[index]) {
        auto found = in_degree.find(next);
        if (found != in_degree.end() && found->second > 0) --found->second;
      }
    }
  }
  return order;
}

}  // namespace velkran::merge
