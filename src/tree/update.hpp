#pragma once
// Bringing submodules up to date: branches fast-forwarded from the remote,
// detached copies moved to the commit their parent records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "git/runner.hpp"
#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::tree {

struct UpdateCounts {
  std::uint32_t pulled = 0;
  std::uint32_t synced_to_parent = 0;
  std::uint32_t skipped = 0;
  // Paths from the root of the branches that could not be fast-forwarded
  // (counted in `skipped` too).
  std::vector<std::string> not_updated;
  // Paths from the root of the submodules not fetched for a remote URL git
  // is never handed (counted in `skipped` too).
  std::vector<std::string> refused;
};

// The non-zero counts as "N pulled, N synced to parent, N skipped", or
// "nothing to do".
std::string summary_text(const UpdateCounts& counts);

// Updates every initialised node (only `filter` and the nodes below it when
// given, by path from the root); a failed fast-forward is reported and
// skipped, a failed move to the parent's pointer ends the walk.
Result<UpdateCounts> update_submodules(const std::vector<SubmoduleNode>& nodes,
                                       const std::optional<std::string>& filter,
                                       const std::string& remote, const RunContext& ctx);

// Runs `submodule update --init` with `options` in `dir` (at `prefix` from
// the root) for the submodules at `paths`, and when `recursive` the same in
// each of them that is a clone afterwards, for its updatable_paths; git never
// recurses by itself, so every URL it clones from was checked first. Goes on
// past a failure and ends with the first; `refused` gains the paths from the
// root left out below.
Result<> update_paths(const std::filesystem::path& dir, const std::string& prefix,
                      const std::vector<std::string>& paths, const git::Args& options, bool recursive, std::vector<std::string>& refused);

// Copies the URL .gitmodules declares into the settings of each node (only `filter` and the nodes below it when given) and its parent, as
// `submodule sync` does, one parent at a time: only nodes discovery kept, so
// a refused URL is never copied.
Result<> sync_urls(const std::vector<SubmoduleNode>& nodes, const std::optional<std::string>& filter);

}  // namespace velkran::tree
