#include "check/fetch.hpp"

#include <vector>

#include "console.hpp"
#include "git/runner.hpp"
#include "parallel/transcribed.hpp"
#include "text.hpp"

namespace velkran::check {

using console::paint;

void fetch_all_remotes(const tree::SubmoduleTree& tree, const RunContext& ctx) {
  console::print("\n{}\n", paint("Fetching remotes (parallel)...", console::bold));

  std::vector<const tree::SubmoduleNode*> jobs;
  for (const auto& node : tree.nodes) {
    if (node.initialized) jobs.push_back(&node);
  }
  // What git writes (its errors) comes out with the repository it belongs to.
  parallel::ordered_transcribed(
      jobs.size(), ctx.jobs,
      [&](std::size_t i) { return git::git_run_ok(jobs[i]->dir, {"fetch", "--all", "--quiet"}, false).has_value(); },
      [&](std::size_t i, bool) {
        if (ctx.verbose) {
          console::print("  [{}/{}] fetched {}\n", i + 1, jobs.size(), text::visible(jobs[i]->rel_path));
        } else {
          console::progress(i + 1, jobs.size(), jobs[i]->rel_path);
        }
        return true;
      });
  console::clear_progress();

  console::print("  {} Fetched {} submodule(s)\n", paint("✔", console::green), jobs.size());
}

}  // namespace velkran::check
