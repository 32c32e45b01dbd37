#pragma once
// Duplicate copies of one repository left on different commits: reading
// their commits and printing them.

#include <string>
#include <vector>

#include "tree/tree.hpp"

namespace velkran::tree {

// One copy of a duplicated repository as the divergence report shows it.
struct CopyInfo {
  std::string label;    // path from the root
  std::string commit;   // full id; "?" where HEAD could not be read; the recorded one when not cloned
  std::string subject;  // shortened, "(not cloned)" for a copy that is not
  bool canonical = false;
};

// Which copies a divergence report lists.
enum class CopiesShown {
  Cloned,  // cloned copies whose HEAD can be read
  All,     // every copy: "?" for an unreadable HEAD, the recorded commit of one not cloned
};

// The copies of one group, in group order (one `log -1` per cloned copy).
std::vector<CopyInfo> copy_infos(const SubmoduleTree& tree, const std::vector<std::size_t>& members,
                                 CopiesShown shown);

// Whether at least two copies are listed and some differs from the first.
bool copies_diverge(const std::vector<CopyInfo>& copies);

// The copies of every duplicate group, read on up to `jobs` workers, in group order.
std::vector<std::vector<CopyInfo>> duplicate_copies(const SubmoduleTree& tree, CopiesShown shown, unsigned jobs);

// Prints the heading of the report: "⚠ Duplicate submodules on DIFFERENT commits:".
void print_divergence_heading();

// Prints one line per copy: its mark (★ canonical, · other), path, short commit and subject.
void print_copies(const std::vector<CopyInfo>& copies);

// Prints every duplicate group whose cloned copies are on different commits,
// marking the canonical copy, and the hint to run sync once.
void report_duplicate_commits(const SubmoduleTree& tree, unsigned jobs = 1);

}  // namespace velkran::tree
