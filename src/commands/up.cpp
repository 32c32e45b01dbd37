#include "commands/up.hpp"

#include <vector>

#include "commands/commands.hpp"
#include "commands/duplicate_report.hpp"
#include "commands/subject.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "text.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

std::string summary_text(const UpdateCounts& counts) {
  std::vector<std::string> parts;
  if (counts.pulled != 0) parts.push_back(fmt::format("{} pulled", counts.pulled));
  if (counts.synced_to_parent != 0) parts.push_back(fmt::format("{} synced to parent", counts.synced_to_parent));
  if (counts.skipped != 0) parts.push_back(fmt::format("{} skipped", counts.skipped));
  if (parts.empty()) return "nothing to do";
  return text::join(parts, ", ");
}

namespace {

bool within(const std::string& rel_path, const std::optional<std::string>& filter) {
  if (!filter) return true;
  return rel_path == *filter || rel_path.starts_with(*filter + "/");
}

}  // namespace

Result<UpdateCounts> update_submodules(const std::vector<tree::SubmoduleNode>& nodes,
                                       const std::optional<std::string>& filter,
                                       const std::string& remote, bool verbose) {
  UpdateCounts counts;
  for (const auto& node : nodes) {
    if (!node.initialized || !within(node.rel_path, filter)) continue;

    std::string branch = git::current_branch(node.dir);
    if (!branch.empty()) {
      if (!git::git_succeeds(node.dir, {"fetch", remote, branch})) {
        if (verbose) {
          console::print("  {} {} [{}] — branch not on remote, skipping\n", paint("·", console::dim),
                         paint(node.rel_path, console::dim), paint(branch, console::dim));
        }
        ++counts.skipped;
        continue;
      }
      console::print("  {} {} [{}]\n", paint("↓", console::cyan), node.rel_path, branch);
      auto merged =
          git::git_run(node.dir, {"merge", "--ff-only", fmt::format("{}/{}", remote, branch)}, verbose);
      if (merged) {
        ++counts.pulled;
      } else {
        console::print("    {} merge failed (non-fatal): {}\n", paint("⚠", console::yellow),
                       first_line(merged.error().message));
        ++counts.skipped;
      }
      continue;
    }

    std::string expected = git::recorded_commit(node.parent_dir, node.path).value_or("");
    std::string head = git::git_output(node.dir, {"rev-parse", "HEAD"}).value_or("");
    if (expected == head) {
      if (verbose) {
        console::print("  {} {} — detached, already at parent's pointer\n", paint("·", console::dim),
                       paint(node.rel_path, console::dim));
      }
      ++counts.skipped;
      continue;
    }
    console::print("  {} {} → {} (parent pointer)\n", paint("↓", console::cyan), node.rel_path,
                   short_commit(expected));
    auto updated = git::git_run(node.parent_dir, {"submodule", "update", "--init", "--", node.path}, verbose);
    if (!updated) return std::unexpected(std::move(updated.error()));
    ++counts.synced_to_parent;
  }
  return counts;
}

namespace {

Result<> up_whole_tree(const fs::path& root, const cli::Up& args, bool verbose) {
  console::print("{} {}\n", paint("→", console::green | console::bold),
                 paint("main repository", console::bold));
  console::print("  Pulling latest changes...\n");
  git::Args pull = {"pull", args.remote};
  if (args.branch) pull.push_back(*args.branch);
  if (auto pulled = git::git_run(root, pull, verbose); !pulled) return pulled;

  console::print("\n{}\n", paint("Syncing submodule URLs...", console::bold));
  if (auto synced = git::git_run(root, {"submodule", "sync", "--recursive"}, verbose); !synced) {
    return synced;
  }

  if (args.reset) {
    console::print("{}\n", paint("Resetting submodules to recorded commits...", console::bold));
    if (auto updated = git::git_run(root, {"submodule", "update", "--init"}, verbose); !updated) {
      return updated;
    }
    report_duplicate_commits(tree::build(root, verbose));
    console::print("\n{} Submodules reset to recorded commits\n",
                   paint("✔", console::green | console::bold));
    return {};
  }

  tree::SubmoduleTree tree = tree::build(root, verbose);
  git::Args init = {"submodule", "update", "--init", "--"};
  for (const auto& node : tree.nodes) {
    if (!node.initialized && node.depth == 1) init.push_back(node.path);
  }
  if (init.size() > 4) {
    console::print("{}\n", paint("Initializing new submodules...", console::bold));
    if (auto updated = git::git_run(root, init, verbose); !updated) return updated;
    tree = tree::build(root, verbose);
  }

  console::print("\n{}\n", paint("Updating submodules...", console::bold));
  auto counts = update_submodules(tree.nodes, std::nullopt, args.remote, verbose);
  if (!counts) return std::unexpected(std::move(counts.error()));
  report_duplicate_commits(tree);
  console::print("\n{} Up to date: {}\n", paint("✔", console::green | console::bold),
                 summary_text(*counts));
  return {};
}

Result<> up_one_submodule(const fs::path& root, const std::string& wanted, const cli::Up& args,
                          bool verbose) {
  tree::SubmoduleTree tree = tree::build(root, verbose);
  const tree::SubmoduleNode* found = nullptr;
  for (const auto& node : tree.nodes) {
    if (node.rel_path == wanted || node.path == wanted) {
      found = &node;
      break;
    }
  }
  if (found == nullptr) {
    std::vector<std::string> available;
    for (const auto& node : tree.nodes) available.push_back(node.rel_path);
    return fail("Submodule '{}' not found.\nAvailable submodules:\n  {}", wanted,
                text::join(available, "\n  "));
  }
  if (!found->initialized) {
    return fail("Submodule '{}' is not initialized. Run `velkran init` first.", wanted);
  }

  console::print("{} Updating submodule: {}\n", paint("→", console::green | console::bold),
                 paint(found->rel_path, console::bold));
  // git accepts only paths of the repository it runs in, so a nested
  // submodule is addressed from its parent.
  const fs::path& parent = found->parent_dir;
  if (auto synced = git::git_run(parent, {"submodule", "sync", "--recursive", "--", found->path}, verbose);
      !synced) {
    return synced;
  }

  if (args.reset) {
    console::print("{}\n", paint("Resetting to recorded commit...", console::bold));
    if (auto updated = git::git_run(parent, {"submodule", "update", "--init", "--", found->path}, verbose);
        !updated) {
      return updated;
    }
    console::print("\n{} {} reset to recorded commit\n", paint("✔", console::green | console::bold),
                   paint(wanted, console::bold));
    return {};
  }

  console::print("\n{}\n", paint("Updating...", console::bold));
  auto counts = update_submodules(tree.nodes, found->rel_path, args.remote, verbose);
  if (!counts) return std::unexpected(std::move(counts.error()));
  report_duplicate_commits(tree);
  console::print("\n{} {} updated: {}\n", paint("✔", console::green | console::bold),
                 paint(wanted, console::bold), summary_text(*counts));
  return {};
}

}  // namespace

Result<> up(const Root& root, const cli::Up& args, bool verbose) {
  if (args.submodule) return up_one_submodule(root, *args.submodule, args, verbose);
  return up_whole_tree(root, args, verbose);
}

}  // namespace velkran::commands
