#include "check/fetch.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "console.hpp"
#include "git/runner.hpp"
#include "platform/process.hpp"

namespace velkran::check {

using console::paint;

std::size_t fetch_chunk_size(std::size_t job_count) { return std::max<std::size_t>(job_count / 8, 1); }

std::size_t fetch_worker_count(std::size_t job_count) {
  std::size_t chunk = fetch_chunk_size(job_count);
  return (job_count + chunk - 1) / chunk;
}

void fetch_all_remotes(const tree::SubmoduleTree& tree, const RunContext& ctx) {
  const bool verbose = ctx.verbose;
  console::print("\n{}\n", paint("Fetching remotes (parallel)...", console::bold));

  std::vector<std::size_t> jobs;
  for (std::size_t index = 0; index < tree.nodes.size(); ++index) {
    if (tree.nodes[index].initialized) jobs.push_back(index);
  }
  const std::size_t chunk = fetch_chunk_size(jobs.size());

  std::mutex progress_mutex;
  std::uint64_t fetched = 0;
  // The fetches write to the terminal themselves; what we printed goes first.
  console::flush();
  {
    std::vector<std::jthread> workers;
    workers.reserve(fetch_worker_count(jobs.size()));
    for (std::size_t begin = 0; begin < jobs.size(); begin += chunk) {
      std::span<const std::size_t> slice(jobs.data() + begin, std::min(chunk, jobs.size() - begin));
      workers.emplace_back([&tree, &progress_mutex, &fetched, &jobs, slice, verbose] {
        for (std::size_t index : slice) {
          const tree::SubmoduleNode& node = tree.nodes[index];
          (void)git::git_run_ok(node.dir, {"fetch", "--all", "--quiet"}, false);

          std::lock_guard lock(progress_mutex);
          ++fetched;
          if (verbose) {
            console::print("  [{}/{}] fetched {}\n", fetched, jobs.size(), node.rel_path);
            console::flush();
          } else {
            console::progress(fetched, jobs.size(), node.rel_path);
          }
        }
      });
    }
  }  // every worker is joined here

  console::print("  {} Fetched {} submodule(s)\n", paint("✔", console::green), jobs.size());
}

}  // namespace velkran::check
