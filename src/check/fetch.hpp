#pragma once
// Refreshing the remote-tracking branches of every cloned submodule, several
// fetches at a time.

#include <cstddef>

#include "run_context.hpp"
#include "tree/tree.hpp"

namespace velkran::check {

// How many consecutive fetch jobs one worker takes: an eighth of them, at least 1.
std::size_t fetch_chunk_size(std::size_t job_count);

// How many workers a job list of `job_count` entries gets.
std::size_t fetch_worker_count(std::size_t job_count);

// Runs `git fetch --all --quiet` in every initialised submodule, one worker
// thread per chunk of jobs, and returns once all of them have ended. Fetch
// failures are ignored: the integrity check reports what is still missing.
void fetch_all_remotes(const tree::SubmoduleTree& tree, const RunContext& ctx);

}  // namespace velkran::check
