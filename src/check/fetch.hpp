#pragma once
// Refreshing the remote-tracking branches of every cloned submodule, several
// fetches at a time.

#include <string>
#include <utility>
#include <vector>

#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::check {

// Runs `git fetch --all --quiet` in every initialised submodule, up to -j at
// once, reporting each in discovery order, and returns once all have ended.
// Fetch failures are ignored: the integrity check reports what is still missing.
// A submodule with a remote URL git is never handed (git::is_safe_url) is
// not fetched but warned about; the answer lists those (path from the root, URL).
std::vector<std::pair<std::string, std::string>> fetch_all_remotes(const tree::SubmoduleTree& tree,
                                                                   const RunContext& ctx);

}  // namespace velkran::check
