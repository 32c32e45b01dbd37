#pragma once
// The repositories with local changes, for commit and push: the one copy of
// each that holds them, and the lines that show them while they propagate.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

// One repository with local changes: its group key, the copy to commit, and
// whether that copy is a single changed copy other than the canonical one.
struct ChangedEntry {
  std::string key;
  std::size_t index = 0;
  bool elsewhere = false;
};

// Asks every group which copy holds changes (groups in order of their
// first member); fails with the CONFLICT error, whose last sentence asks to
// run `velkran {command}` again, when two copies hold different changes.
Result<std::vector<ChangedEntry>> collect_changed_copies(const SubmoduleTree& tree,
                                                         std::string_view command);

// Orders the entries for committing: a repository only after every entry
// with a copy inside it (so its pointers have moved before it commits);
// otherwise the groups that reach deepest first, then the deeper copy.
void order_for_commit(const SubmoduleTree& tree, std::vector<ChangedEntry>& entries);

// Two spaces for every level below the first.
std::string indentation(unsigned depth);

// Prints "{indent}→ {path}{suffix}" with the suffix dimmed.
void print_repo_line(const std::string& rel_path, unsigned depth, std::string_view suffix);

// " (canonical)" for the canonical copy of a duplicated repository, else "".
std::string_view canonical_suffix(const SubmoduleTree& tree, std::size_t index);

// Prints the warning for changes found in a copy that is not the canonical one.
void warn_non_canonical(const SubmoduleTree& tree, std::size_t index);

}  // namespace velkran::tree
