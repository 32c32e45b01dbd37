// commit: records one message across the tree, submodules deepest first,
// then the parents whose pointers moved, the root last.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "tree/align.hpp"
#include "tree/changes.hpp"
#include "tree/follow.hpp"
#include "tree/groups.hpp"
#include "tree/ownership.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace {

namespace fs = std::filesystem;
using tree::SubmoduleTree;

// The root's branch; none when detached (or when git fails).
std::optional<std::string> root_branch_of(const fs::path& root) {
  // current_branch yields a result around an optional, and value_or folds an error into the empty
  // optional. The caller then goes on as if the root were detached, so a detached submodule is
  // committed where it stands.
  return git::current_branch(root).value_or(std::nullopt);
}

// Puts a detached repository on the root's branch ("checkout -B"); with no
// root branch it stays detached. A repository on a branch is left alone.
Result<> ensure_branch_for_commit(const fs::path& dir, const std::string& rel_path,
                                  const std::optional<std::string>& root_branch) {
  using namespace console;
  // A failed query counts as a detached HEAD here.
  if (git::current_branch(dir).value_or(std::nullopt)) return {};
  if (root_branch) {
    print("  {} {} — detached HEAD, switching to branch '{}'\n", paint("⚠", yellow), rel_path,
          *root_branch);
    TRY(tree::enter_branch(dir, rel_path, *root_branch));
    return {};
  }
  print("  {} {} — detached HEAD, root also detached — committing on detached HEAD\n",
        paint("⚠", yellow), rel_path);
  return {};
}

// Moves the root first, then the submodules in the order the tree lists them. The first failure
// ends the run and nothing is switched back, so repositories handled before it stay on the new
// branch.
Result<> switch_tree(const SubmoduleTree& tree, const RunContext& ctx, const std::string& branch) {
  using namespace console;
  const fs::path& root = ctx.root;
  print("\n{} Switching to branch '{}'...\n", paint("⚙", cyan), paint(branch, green | bold));
  if (auto switched = tree::switch_keeping_work(root, "root", branch); !switched) return switched;
  print("  {} root → {}\n", paint("✔", green), branch);
  for (const auto& node : tree.nodes) {
    if (!node.initialized) continue;
    TRY_ASSIGN(auto entered, tree::enter_branch(node.dir, node.rel_path, branch));
    if (console::verbose() && entered) print("  {} {} → {}\n", paint("✔", green), node.rel_path, branch);
  }
  print("\n");
  return {};
}

// Commits one submodule: puts it on a branch when detached, prints its line,
// stages all tracked changes first when asked, commits, and stages the new
// commit in the parent.
Result<> commit_node(const tree::SubmoduleNode& node, std::string_view suffix,
                     bool stage_all, const std::string& message, const std::optional<std::string>& root_branch) {
  if (auto on_branch = ensure_branch_for_commit(node.dir, node.rel_path, root_branch);
      !on_branch) {
    return on_branch;
  }
  tree::print_repo_line(node.rel_path, node.depth, suffix);
  // Only commit_tree's pass over changed copies can ask for this. The other calls commit what is
  // already in the index, so unstaged edits stay out of their commits.
  if (stage_all) {
    if (auto done = git::stage_tracked(node.dir); !done) return done;
  }
  if (auto done = git::commit(node.dir, message); !done) return done;
  // Has to follow the commit, because the parent records the submodule's new commit. It also
  // leaves the parent with something staged, which is how the callers find out that the parent
  // needs a commit too.
  tree::stage_in_parent(node);
  return {};
}

// Works in two phases: the paths are staged in the repositories that own them, then the owners are
// committed. A path that can't be resolved or staged returns before the first commit is made,
// though paths staged earlier stay staged.
Result<> commit_paths(const SubmoduleTree& tree, const RunContext& ctx, const cli::Commit& args) {
  using namespace console;
  const fs::path& root = ctx.root;
  std::set<std::size_t> owners;
  bool root_staged = false;
  for (const auto& user_path : args.paths) {
    TRY_ASSIGN(auto rel, tree::path_from_root(root, user_path));
    tree::PathOwner owner = tree::find_owner(tree, rel);
    std::string label = owner.node ? tree.nodes[*owner.node].rel_path : "root";
    if (owner.inner_path == ".") {
      print("  {} [{}] staging all tracked changes\n", paint("→", cyan), paint(label, bold));
    } else {
      print("  {} [{}] staging {}\n", paint("→", cyan), paint(label, bold), owner.inner_path);
    }
    if (auto staged = git::stage(owner.repo_dir, owner.inner_path); !staged) {
      return staged;
    }
    // An owner without a node index is the root. Because owners is a set, two paths inside one
    // submodule lead to a single commit there.
    if (owner.node) {
      owners.insert(*owner.node);
    } else {
      root_staged = true;
    }
  }

  std::vector<std::size_t> order(owners.begin(), owners.end());
  // Deeper owners go first so that a child's new commit is staged in its parent before that parent
  // is committed. With depths 1, 2, 1 at indices 0, 1, 2 the order becomes 1, 0, 2, the stable
  // sort keeping index order within a depth.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return tree.nodes[a].depth > tree.nodes[b].depth;
  });
  auto root_branch = root_branch_of(root);

  unsigned committed = 0;
  std::set<std::size_t> committed_nodes;
  for (std::size_t index : order) {
    const auto& node = tree.nodes[index];
    // Asked here and not right after staging, since committing a deeper owner may have put a moved
    // pointer into this index.
    TRY_ASSIGN(auto staged, git::has_staged_changes(node.dir));
    if (!staged) {
      if (console::verbose()) print("  {} {} — nothing staged\n", paint("·", dim), paint(node.rel_path, dim));
      continue;
    }
    if (auto done = commit_node(node, "", false, args.message, root_branch); !done) return done;
    ++committed;
    committed_nodes.insert(index);
    if (auto synced = tree::follow_commit(tree, index, tree::OtherEdits::Keep, committed_nodes);
        !synced) {
      return synced;
    }
  }

  // The root is checked even when no path belongs to it, because the commit of a direct submodule
  // stages its pointer here. The nothing-staged line appears only when a path did name the root.
  TRY_ASSIGN(auto root_has_staged, git::has_staged_changes(root));
  if (root_staged || root_has_staged) {
    if (root_has_staged) {
      print("{} {}\n", paint("→", green | bold), paint("main repository", bold));
      if (auto done = git::commit(root, args.message); !done) return done;
      ++committed;
    } else {
      print("  {} root — nothing staged\n", paint("·", dim));
    }
  }
  print("\n{} Committed in {} repo(s)\n", paint("✔", green | bold), committed);
  return {};
}

Result<> commit_root(const RunContext& ctx, const cli::Commit& args) {
  const fs::path& root = ctx.root;
  using namespace console;
  TRY_ASSIGN(auto staged, git::has_staged_changes(root));
  if (!staged) {
    // Unstaged edits alone don't end the function here: without args.all they lead to the
    // nothing-staged message below, with it they are staged first. Both early exits return
    // success, so commit_tree still reaches its summary.
    TRY_ASSIGN(auto unstaged, git::has_unstaged_changes(root));
    if (!unstaged) {
      TRY_ASSIGN(auto staged_now, git::has_staged_changes(root));
      if (!staged_now) {
        print("{} Nothing to commit — working tree clean\n", paint("·", dim));
        return {};
      }
    }
  }
  print("{} {}\n", paint("→", green | bold), paint("main repository", bold));
  if (args.all) {
    if (auto done = git::stage_tracked(root); !done) return done;
  }
  TRY_ASSIGN(auto ready, git::has_staged_changes(root));
  if (!ready) {
    print("  {} Nothing staged to commit\n", paint("·", dim));
    return {};
  }
  return git::commit(root, args.message);
}

Result<> commit_tree(const SubmoduleTree& tree, const RunContext& ctx, const cli::Commit& args) {
  using namespace console;
  const fs::path& root = ctx.root;
  auto root_branch = root_branch_of(root);
  TRY_ASSIGN(auto entries, tree::collect_changed_copies(tree, "commit"));

  tree::order_for_commit(tree, entries);

  unsigned committed = 0;
  for (const auto& entry : entries) {
    const auto& node = tree.nodes[entry.index];
    if (entry.elsewhere) tree::warn_non_canonical(tree, entry.index);
    if (auto done = commit_node(node, tree::canonical_suffix(tree, entry.index), args.all, args.message,
                                root_branch);
        !done) {
      return done;
    }
    ++committed;
    if (auto synced = tree::follow_commit(tree, entry.index, tree::OtherEdits::Discard);
        !synced) {
      return synced;
    }
  }

  // Parents whose index now holds a moved pointer, deepest first.
  for (std::size_t index : tree::bottom_up_order(tree)) {
    const auto& node = tree.nodes[index];
    if (!node.initialized) continue;
    // Asked at each parent's turn, because a child committed earlier in this pass may just have
    // staged its pointer here. In a chain a, a/b, a/b/c, the commit of c stages a pointer in b,
    // b's commit stages one in a, and a's commit leaves one for commit_root.
    TRY_ASSIGN(auto staged, git::has_staged_changes(node.dir));
    if (!staged) continue;
    if (auto done = commit_node(node, "", false, args.message, root_branch); !done) return done;
    ++committed;
  }

  if (auto done = commit_root(ctx, args); !done) return done;
  print("\n{} Committed in {} submodule(s) + root\n", paint("✔", green | bold), committed);
  return {};
}

}  // namespace

Result<> commit(const RunContext& ctx, const cli::Commit& args) {
  using namespace console;
  TRY_ASSIGN(auto discovered, tree::announce_discovery_to_change(ctx));
  const SubmoduleTree& tree = discovered;
  if (tree.nodes.empty()) {
    print("{} No submodules found, committing root only\n", paint("ℹ", cyan));
  } else if (console::verbose()) {
    tree::print_summary(tree);
  }
  if (args.branch) {
    // The name is checked before switch_tree runs, so a rejected one leaves the repositories on
    // their present branches.
    if (auto valid = git::check_branch_name(ctx.root, *args.branch); !valid) return valid;
    if (auto switched = switch_tree(tree, ctx, *args.branch); !switched) return switched;
  }
  // With paths, args.all is not consulted and the paths decide what gets staged; without them
  // commit_tree collects the changed copies itself.
  if (!args.paths.empty()) return commit_paths(tree, ctx, args);
  return commit_tree(tree, ctx, args);
}

}  // namespace velkran::commands
