// commit: records one message across the tree, submodules deepest first,
// then the parents whose pointers moved, the root last.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/commit_steps.hpp"
#include "commands/duplicate_sync.hpp"
#include "commands/propagation.hpp"
#include "commands/staging.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "tree/groups.hpp"
#include "tree/ownership.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace {

using tree::SubmoduleTree;

std::optional<std::string> root_branch_of(const Root& root) {
  std::string branch = git::current_branch(root);
  if (branch.empty()) return std::nullopt;
  return branch;
}

Result<> switch_tree(const SubmoduleTree& tree, const Root& root, const std::string& branch,
                     bool verbose) {
  using namespace console;
  print("\n{} Switching to branch '{}'...\n", paint("⚙", cyan), paint(branch, green | bold));
  if (auto switched = git::switch_branch(root, branch, verbose); !switched) return switched;
  print("  {} root → {}\n", paint("✔", green), branch);
  for (const auto& node : tree.nodes) {
    if (!node.initialized) continue;
    if (auto done = git::git_run(node.dir, {"checkout", "-B", branch}, verbose); !done) return done;
    if (verbose) print("  {} {} → {}\n", paint("✔", green), node.rel_path, branch);
  }
  print("\n");
  return {};
}

// Commits one submodule: puts it on a branch when detached, prints its line,
// stages all tracked changes first when asked, commits, and stages the new
// commit in the parent.
Result<> commit_node(const tree::SubmoduleNode& node, std::string_view suffix, bool stage_all,
                     const std::string& message, const std::optional<std::string>& root_branch,
                     bool verbose) {
  if (auto on_branch = ensure_branch_for_commit(node.dir, node.rel_path, root_branch, verbose);
      !on_branch) {
    return on_branch;
  }
  print_repo_line(node.rel_path, node.depth, suffix);
  if (stage_all) {
    if (auto done = git::git_run(node.dir, {"add", "-u"}, verbose); !done) return done;
  }
  if (auto done = git::git_run(node.dir, {"commit", "-m", message}, verbose); !done) return done;
  stage_in_parent(node, verbose);
  return {};
}

Result<> commit_paths(const SubmoduleTree& tree, const Root& root, const cli::Commit& args,
                      bool verbose) {
  using namespace console;
  std::set<std::size_t> owners;
  bool root_staged = false;
  for (const auto& user_path : args.paths) {
    auto rel = tree::path_from_root(root, user_path);
    if (!rel) return std::unexpected(std::move(rel.error()));
    tree::PathOwner owner = tree::find_owner(tree, *rel);
    std::string label = owner.node ? tree.nodes[*owner.node].rel_path : "root";
    if (owner.inner_path == ".") {
      print("  {} [{}] staging all tracked changes\n", paint("→", cyan), paint(label, bold));
    } else {
      print("  {} [{}] staging {}\n", paint("→", cyan), paint(label, bold), owner.inner_path);
    }
    if (auto staged = git::git_run(owner.repo_dir, stage_args(owner.inner_path), verbose); !staged) {
      return staged;
    }
    if (owner.node) {
      owners.insert(*owner.node);
    } else {
      root_staged = true;
    }
  }

  std::vector<std::size_t> order(owners.begin(), owners.end());
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return tree.nodes[a].depth > tree.nodes[b].depth;
  });
  auto root_branch = root_branch_of(root);

  unsigned committed = 0;
  std::set<std::size_t> committed_nodes;
  for (std::size_t index : order) {
    const auto& node = tree.nodes[index];
    auto staged = has_staged_changes(node.dir);
    if (!staged) return std::unexpected(std::move(staged.error()));
    if (!*staged) {
      if (verbose) print("  {} {} — nothing staged\n", paint("·", dim), paint(node.rel_path, dim));
      continue;
    }
    if (auto done = commit_node(node, "", false, args.message, root_branch, verbose); !done) return done;
    ++committed;
    committed_nodes.insert(index);
    if (auto synced = sync_duplicates_after_commit(tree, index, OtherEdits::Keep, verbose, committed_nodes);
        !synced) {
      return synced;
    }
  }

  auto root_has_staged = has_staged_changes(root);
  if (!root_has_staged) return std::unexpected(std::move(root_has_staged.error()));
  if (root_staged || *root_has_staged) {
    if (*root_has_staged) {
      print("{} {}\n", paint("→", green | bold), paint("main repository", bold));
      if (auto done = git::git_run(root, {"commit", "-m", args.message}, verbose); !done) return done;
      ++committed;
    } else {
      print("  {} root — nothing staged\n", paint("·", dim));
    }
  }
  print("\n{} Committed in {} repo(s)\n", paint("✔", green | bold), committed);
  return {};
}

Result<> commit_root(const Root& root, const cli::Commit& args, bool verbose) {
  using namespace console;
  auto staged = has_staged_changes(root);
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (!*staged) {
    auto unstaged = git::git_output(root, {"diff", "--name-only"});
    if (!unstaged) return std::unexpected(std::move(unstaged.error()));
    if (unstaged->empty()) {
      auto staged_now = has_staged_changes(root);
      if (!staged_now) return std::unexpected(std::move(staged_now.error()));
      if (!*staged_now) {
        print("{} Nothing to commit — working tree clean\n", paint("·", dim));
        return {};
      }
    }
  }
  print("{} {}\n", paint("→", green | bold), paint("main repository", bold));
  if (args.all) {
    if (auto done = git::git_run(root, {"add", "-u"}, verbose); !done) return done;
  }
  auto ready = has_staged_changes(root);
  if (!ready) return std::unexpected(std::move(ready.error()));
  if (!*ready) {
    print("  {} Nothing staged to commit\n", paint("·", dim));
    return {};
  }
  return git::git_run(root, {"commit", "-m", args.message}, verbose);
}

Result<> commit_tree(const SubmoduleTree& tree, const Root& root, const cli::Commit& args,
                     bool verbose) {
  using namespace console;
  auto root_branch = root_branch_of(root);
  auto entries = collect_changed_copies(tree, "commit");
  if (!entries) return std::unexpected(std::move(entries.error()));

  // Groups that reach deepest go first, then the deeper copy within them.
  auto group_depth = [&](const ChangedEntry& entry) {
    unsigned deepest = 0;
    for (std::size_t member : tree.url_groups.at(entry.key)) {
      deepest = std::max(deepest, tree.nodes[member].depth);
    }
    return deepest;
  };
  std::ranges::stable_sort(*entries, [&](const ChangedEntry& a, const ChangedEntry& b) {
    unsigned ga = group_depth(a), gb = group_depth(b);
    if (ga != gb) return ga > gb;
    return tree.nodes[a.index].depth > tree.nodes[b.index].depth;
  });

  unsigned committed = 0;
  for (const auto& entry : *entries) {
    const auto& node = tree.nodes[entry.index];
    if (entry.elsewhere) warn_non_canonical(tree, entry.index);
    if (auto done = commit_node(node, canonical_suffix(tree, entry.index), args.all, args.message,
                                root_branch, verbose);
        !done) {
      return done;
    }
    ++committed;
    if (auto synced = sync_duplicates_after_commit(tree, entry.index, OtherEdits::Discard, verbose);
        !synced) {
      return synced;
    }
  }

  // Parents whose index now holds a moved pointer, deepest first.
  for (std::size_t index : tree::bottom_up_order(tree)) {
    const auto& node = tree.nodes[index];
    if (!node.initialized) continue;
    auto staged = has_staged_changes(node.dir);
    if (!staged) return std::unexpected(std::move(staged.error()));
    if (!*staged) continue;
    if (auto done = commit_node(node, "", false, args.message, root_branch, verbose); !done) return done;
    ++committed;
  }

  if (auto done = commit_root(root, args, verbose); !done) return done;
  print("\n{} Committed in {} submodule(s) + root\n", paint("✔", green | bold), committed);
  return {};
}

}  // namespace

Result<> commit(const Root& root, const cli::Commit& args, bool verbose) {
  using namespace console;
  print("{}\n", paint("Building submodule tree...", bold));
  SubmoduleTree tree = tree::build(root, verbose);
  if (tree.nodes.empty()) {
    print("{} No submodules found, committing root only\n", paint("ℹ", cyan));
  } else if (verbose) {
    tree::print_summary(tree);
  }
  if (args.branch) {
    if (auto switched = switch_tree(tree, root, *args.branch, verbose); !switched) return switched;
  }
  if (!args.paths.empty()) return commit_paths(tree, root, args, verbose);
  return commit_tree(tree, root, args, verbose);
}

}  // namespace velkran::commands
