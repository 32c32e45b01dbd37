#include "commands/checkout.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/duplicate_report.hpp"
#include "commands/force_checkout.hpp"
#include "commands/subject.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;
using Kind = CheckoutOutcome::Kind;

CheckoutOutcome pull_ff_only(const fs::path& dir, const std::string& branch, const std::string& remote,
                             bool verbose, bool already_on) {
  auto merged = git::git_run(dir, {"merge", "--ff-only", fmt::format("{}/{}", remote, branch)}, verbose);
  if (!merged) {
    std::string line = first_line(merged.error().message);
    console::print("  {} pull (ff-only) failed: {}\n", paint("⚠", console::yellow), line);
    if (already_on) return {Kind::AlreadyOn, {}, {}};
    return {Kind::Switched, std::move(line), {}};
  }
  if (already_on) {
    console::print("  {} already on '{}', pulled\n", paint("✔", console::green), branch);
    return {Kind::AlreadyOn, {}, {}};
  }
  return {Kind::Switched, {}, {}};
}

CheckoutOutcome checkout_repo(const fs::path& dir, const std::string& branch, const std::string& remote,
                              bool no_pull, bool verbose) {
  std::string current = git::current_branch(dir);
  if (!current.empty() && current == branch) {
    if (no_pull) {
      console::print("  {} already on '{}'\n", paint("·", console::dim), branch);
      return {Kind::AlreadyOn, {}, {}};
    }
    return pull_ff_only(dir, branch, remote, verbose, true);
  }

  if (auto fetched = git::git_run(dir, {"fetch", remote}, verbose); !fetched && verbose) {
    console::print("  {} fetch failed: {}\n", paint("⚠", console::yellow), fetched.error().message);
  }
  auto heads = git::git_output(dir, {"ls-remote", "--heads", remote, branch});
  if (!heads || heads->empty()) return {Kind::NotOnRemote, {}, {}};

  if (auto tracked = git::checkout_tracking(dir, branch, remote, verbose); !tracked) {
    return {Kind::Failed, {}, std::move(tracked.error())};
  }
  console::print("  {} → {}\n", paint("✔", console::green), paint(branch, console::green | console::bold));
  if (no_pull) return {Kind::Switched, {}, {}};
  return pull_ff_only(dir, branch, remote, verbose, false);
}

namespace {

struct Tally {
  std::uint32_t switched = 0;
  std::uint32_t already = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> pull_warnings;

  // Counts a switched or already-on outcome, noting a fast-forward warning.
  void count(const CheckoutOutcome& outcome, const std::string& label) {
    if (outcome.kind == Kind::AlreadyOn) {
      ++already;
      return;
    }
    ++switched;
    if (!outcome.warning.empty()) pull_warnings.push_back(fmt::format("{}: {}", label, outcome.warning));
  }
};

Result<> plain_checkout(const fs::path& root, const cli::Checkout& args, bool verbose) {
  const std::string& branch = args.name;
  Tally tally;

  std::string before = git::git_output(root, {"rev-parse", "HEAD"}).value_or("");
  console::print("\n{} {}\n", paint("→", console::green | console::bold), paint("root", console::bold));
  CheckoutOutcome root_outcome = checkout_repo(root, branch, args.remote, args.no_pull, verbose);
  switch (root_outcome.kind) {
    case Kind::NotOnRemote:
      console::print("  {} branch '{}' not found on {}, leaving as-is\n", paint("·", console::yellow),
                     branch, args.remote);
      ++tally.skipped;
      break;
    case Kind::Failed:
      return std::unexpected(std::move(root_outcome.error).wrap("Failed to checkout root repository"));
    default:
      tally.count(root_outcome, "root");
  }

  std::string after = git::git_output(root, {"rev-parse", "HEAD"}).value_or("");
  if (after != before) {
    console::print("\n{}\n", paint("Updating submodules...", console::bold));
    if (auto synced = git::git_run(root, {"submodule", "sync", "--recursive"}, verbose); !synced) {
      return synced;
    }
    if (auto updated = git::git_run(root, {"submodule", "update", "--init"}, verbose); !updated) {
      return updated;
    }
  }

  console::print("{}\n", paint("Building submodule tree...", console::bold));
  tree::SubmoduleTree tree = tree::build(root, verbose);
  for (const auto& node : tree.nodes) {
    if (!node.initialized) {
      if (verbose) {
        console::print("\n{} {} — not initialized, skipping\n", paint("·", console::dim),
                       paint(node.rel_path, console::dim));
      }
      ++tally.skipped;
      continue;
    }
    console::print("\n{} {}\n", paint("→", console::green | console::bold),
                   paint(node.rel_path, console::bold));
    CheckoutOutcome outcome = checkout_repo(node.dir, branch, args.remote, args.no_pull, verbose);
    switch (outcome.kind) {
      case Kind::NotOnRemote:
        console::print("  {} branch not found on remote, skipping\n", paint("·", console::yellow));
        ++tally.skipped;
        break;
      case Kind::Failed:
        console::print("  {} checkout failed: {}\n", paint("✗", console::red),
                       first_line(outcome.error.message));
        ++tally.skipped;
        break;
      default:
        tally.count(outcome, node.rel_path);
    }
  }

  report_duplicate_commits(tree);

  console::print("\n{} Checked out '{}': {} switched, {} already on it, {} skipped\n",
                 paint("✔", console::green | console::bold), paint(branch, console::bold),
                 tally.switched, tally.already, tally.skipped);
  if (!tally.pull_warnings.empty()) {
    console::print("\n{} Pull warnings ({}):\n", paint("⚠", console::yellow | console::bold),
                   tally.pull_warnings.size());
    for (const auto& warning : tally.pull_warnings) {
      console::print("{}\n", paint(fmt::format("  · {}", warning), console::yellow));
    }
  }
  return {};
}

}  // namespace

Result<> checkout(const Root& root, const cli::Checkout& args, bool force, bool verbose) {
  if (force) return force_checkout(root, args.name, args.remote, verbose);
  return plain_checkout(root, args, verbose);
}

}  // namespace velkran::commands
