#pragma once
// Duplicate groups: copies of one repository at several places in the tree,
// keyed by normalised URL, and the canonical (shallowest) copy of each.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "tree/model.hpp"

namespace velkran::tree {

// Lower-cases, then removes trailing "/" and ".git" until neither is left.
std::string normalize_url(std::string_view url);

// Sets every node's key and fills tree.groups from the nodes (build does this).
void index_copies(SubmoduleTree& tree);

// The group of node `index`; none for a node without a URL.
const CopyGroup* group_of(const SubmoduleTree& tree, std::size_t index);

// The group with key `key`, if any.
const CopyGroup* find_group(const SubmoduleTree& tree, std::string_view key);

// The canonical copy of the group `key`: smallest depth, first discovered.
std::optional<std::size_t> canonical_index(const SubmoduleTree& tree, std::string_view key);

// Whether node `index` is the canonical copy of its group.
bool is_canonical(const SubmoduleTree& tree, std::size_t index);

// The other members of the node's group, in group order.
std::vector<std::size_t> other_copies(const SubmoduleTree& tree, std::size_t index);

// Whether the node's group has more than one member.
bool is_duplicated(const SubmoduleTree& tree, std::size_t index);

// The answer of changed_copy.
struct ChangedCopy {
  enum class Kind { NoChange, Single, Conflicting };
  Kind kind = Kind::NoChange;
  std::size_t index = 0;              // Single: the node holding the change
  bool elsewhere = false;             // Single: that node is not the canonical copy
  std::vector<std::size_t> members;   // Conflicting: the changed members in group order
};

// Which copy of `group` holds local changes to tracked files.
Result<ChangedCopy> changed_copy(const SubmoduleTree& tree, const CopyGroup& group);

// All node indices, deepest first; equal depths keep discovery order.
std::vector<std::size_t> bottom_up_order(const SubmoduleTree& tree);

// For each node, the index of its parent node (none for the root's own
// submodules): work on the pool that changes a repository waits for its
// parent, whose git may read into the submodules below it.
std::vector<std::vector<std::size_t>> parents_first(const SubmoduleTree& tree);

// The duplicate groups (two or more members) in order of their first member.
std::vector<const CopyGroup*> duplicate_groups(const SubmoduleTree& tree);

// Prints the submodule count line and one line per duplicate group.
void print_summary(const SubmoduleTree& tree);

}  // namespace velkran::tree
