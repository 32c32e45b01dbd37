#pragma once
// Finishing a merge whose conflicts are submodule pointers: each conflicted
// gitlink records the commit its (already merged) submodule has checked out.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "merge/outcome.hpp"

namespace velkran::merge {

// One conflicted path of the index.
struct UnmergedEntry {
  std::string path;                 // relative to the repository
  bool is_gitlink = false;          // the first listed stage has mode 160000
  std::optional<std::string> ours;  // gitlinks: the commit of stage 2
};

// Parses `git ls-files --unmerged` output into one entry per path, in the
// order the paths first appear.
std::vector<UnmergedEntry> parse_unmerged(std::string_view listing);

// After a failed merge in `dir`: resolves the conflicted gitlinks and commits
// the merge when no file conflicts are left (Merged); otherwise lists the
// conflicted files with instructions and leaves the merge to the user (Paused).
Result<MergeOutcome> resolve_pointer_conflicts(const std::filesystem::path& dir);

}  // namespace velkran::merge
