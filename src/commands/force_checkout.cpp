#include "commands/force_checkout.hpp"

#include <cstdint>
#include <vector>

#include "commands/subject.hpp"
#include "commands/sync.hpp"
#include "console.hpp"
#include "git/runner.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

namespace {

bool has_changes(const fs::path& dir) {
  auto status = git::git_output(dir, {"status", "--porcelain", "-uno"});
  return status && !status->empty();
}

// "-f" as well as "-B": without it git carries uncommitted changes over to
// the new branch, and the reset would leave them in place.
git::Args reset_args(const std::string& branch, const std::string& remote) {
  return {"checkout", "-f", "-B", branch, fmt::format("{}/{}", remote, branch)};
}

}  // namespace

Result<> force_checkout(const fs::path& root, const std::string& branch, const std::string& remote,
                        bool verbose) {
  console::print("{} {}\n", paint("⚡", console::yellow | console::bold),
                 paint(fmt::format("Force checkout: resetting everything to {}/{}", remote, branch),
                       console::bold));

  std::vector<std::string> changed;
  if (has_changes(root)) changed.push_back("(root)");
  {
    tree::SubmoduleTree tree = tree::build(root, verbose);
    for (const auto& node : tree.nodes) {
      if (node.initialized && has_changes(node.dir)) changed.push_back(node.rel_path);
    }
  }
  if (!changed.empty()) {
    console::print("\n  {} {} repo(s) have uncommitted changes (will be discarded):\n",
                   paint("⚠", console::red | console::bold), changed.size());
    for (const auto& entry : changed) {
      console::print("{}\n", paint(fmt::format("    · {}", entry), console::yellow));
    }
    console::print("\n");
  } else {
    console::print("  {} No uncommitted changes detected\n", paint("✔", console::green));
  }

  console::print("\n{} {}\n", paint("→", console::green | console::bold), paint("root", console::bold));
  if (auto fetched = git::git_run(root, {"fetch", remote}, verbose); !fetched) return fetched;
  auto heads = git::git_output(root, {"ls-remote", "--heads", remote, branch});
  if (!heads || heads->empty()) return fail("Branch '{}' not found on remote '{}'", branch, remote);
  if (auto reset = git::git_run(root, reset_args(branch, remote), verbose); !reset) return reset;
  console::print("  {} root → {}/{}\n", paint("✔", console::green), remote, branch);

  console::print("\n{}\n", paint("Reinitializing submodules...", console::bold));
  if (auto updated = git::git_run(root, {"submodule", "update", "--init", "--force"}, verbose); !updated) {
    return updated;
  }
  console::print("  {} submodules reset to recorded commits\n", paint("✔", console::green));

  console::print("\n{}\n", paint("Switching submodules to branch...", console::bold));
  std::uint32_t switched = 0;
  std::uint32_t skipped = 0;
  tree::SubmoduleTree tree = tree::build(root, verbose);
  for (const auto& node : tree.nodes) {
    if (!node.initialized) {
      ++skipped;
      continue;
    }
    if (auto fetched = git::git_run(node.dir, {"fetch", remote}, verbose); !fetched && verbose) {
      console::print("  {} {} fetch failed: {}\n", paint("⚠", console::yellow), node.rel_path,
                     fetched.error().message);
    }
    auto on_remote = git::git_output(node.dir, {"ls-remote", "--heads", remote, branch});
    if (!on_remote || on_remote->empty()) {
      if (verbose) {
        console::print("  {} {} — '{}' not on remote, skipping\n", paint("·", console::dim),
                       paint(node.rel_path, console::dim), branch);
      }
      ++skipped;
      continue;
    }
    if (auto reset = git::git_run(node.dir, reset_args(branch, remote), verbose); !reset) {
      console::print("  {} {} — checkout failed: {}\n", paint("✗", console::red), node.rel_path,
                     first_line(reset.error().message));
      ++skipped;
      continue;
    }
    console::print("  {} {} → {}\n", paint("✔", console::green), node.rel_path, branch);
    ++switched;
  }

  console::print("\n{}\n", paint("Syncing duplicate submodules...", console::bold));
  if (auto synced = sync_root(root, false, verbose); !synced) return std::unexpected(std::move(synced.error()));

  console::print("\n{} Force checkout '{}': {} switched, {} skipped\n",
                 paint("✔", console::green | console::bold), paint(branch, console::bold), switched,
                 skipped);
  return {};
}

}  // namespace velkran::commands
