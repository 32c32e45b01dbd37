#include "check/fetch.hpp"

#include <vector>

#include "console.hpp"
#include "git/reads.hpp"
#include "git/runner.hpp"
#include "git/url.hpp"
#include "parallel/transcribed.hpp"
#include "text.hpp"

namespace velkran::check {

using console::paint;

namespace {

// The first remote URL of `node` git must not be handed; empty when all are
// safe, and when they cannot be read (the fetch then fails by itself).
std::string unsafe_remote_url(const tree::SubmoduleNode& node) {
  auto configured = git::configured_urls(node.dir);
  if (!configured) return {};
  for (const git::ConfigEntry& entry : *configured) {
    if (entry.key.starts_with("remote.") && !git::is_safe_url(entry.value)) {
      return entry.value;
    }
  }
  return {};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> fetch_all_remotes(const tree::SubmoduleTree& tree,
                                                                   const RunContext& ctx) {
  console::print("\n{}\n", paint("Fetching remotes (parallel)...", console::bold));

  std::vector<const tree::SubmoduleNode*> jobs;
  for (const auto& node : tree.nodes) {
    if (node.initialized) jobs.push_back(&node);
  }
  std::vector<std::pair<std::string, std::string>> refused;
  // What git writes (its errors) comes out with the repository it belongs to.
  // Each submodule is fetched by itself, never by git's recursion from its parent.
  parallel::ordered_transcribed(
      jobs.size(), ctx.jobs,
      [&](std::size_t i) {
        std::string unsafe = unsafe_remote_url(*jobs[i]);
        if (unsafe.empty()) {
          (void)git::git_run_ok(jobs[i]->dir, {"fetch", "--all", "--quiet", "--no-recurse-submodules"});
        } else {
          tree::warn_unsafe_url(jobs[i]->name, unsafe);
        }
        return unsafe;
      },
      [&](std::size_t i, std::string unsafe) {
        if (!unsafe.empty()) {
          refused.emplace_back(jobs[i]->rel_path, std::move(unsafe));
          return true;
        }
        if (console::verbose()) {
          console::print("  [{}/{}] fetched {}\n", i + 1, jobs.size(), text::visible(jobs[i]->rel_path));
        } else {
          console::progress(i + 1, jobs.size(), jobs[i]->rel_path);
        }
        return true;
      });
  console::clear_progress();

  console::print("  {} Fetched {} submodule(s)\n", paint("✔", console::green), jobs.size() - refused.size());
  return refused;
}

}  // namespace velkran::check
