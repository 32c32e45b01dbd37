// push: publishes the whole tree to one remote, committing first when given
// a message, children before the repositories that contain them.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/operations.hpp"
#include "git/push.hpp"
#include "git/queries.hpp"
#include "tree/align.hpp"
#include "tree/changes.hpp"
#include "tree/follow.hpp"
#include "tree/groups.hpp"
#include "merge/order.hpp"
#include "tree/publish.hpp"
#include "text.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

namespace {

namespace fs = std::filesystem;
using git::MergeRequestLink;
using tree::SubmoduleTree;

constexpr unsigned CASCADE_LIMIT = 10;

struct MessageRun {
  const SubmoduleTree& tree;
  const RunContext& ctx;
  const cli::Push& args;
  const std::string& message;
  const std::string& branch;
  bool force;
  std::vector<MergeRequestLink> links;
  std::set<std::string> pushed_urls;
  unsigned commits = 0;
};

void print_phase(std::string_view title) {
  console::print("\n{}\n", console::paint(title, console::bold));
}

Result<> branch_everything(MessageRun& run) {
  using namespace console;
  print_phase("Phase 1: Branching...");
  // A branch that would be moved off commits of its own stops the run
  // before anything moves.
  for (const auto& node : run.tree.nodes) {
    if (!node.initialized) continue;
    if (auto free = tree::check_enter_branch(node, run.branch); !free) return free;
  }
  if (auto switched = tree::switch_keeping_work(run.ctx.root, "root", run.branch); !switched) return switched;
  print("  {} root → {}\n", paint("✔", green), text::visible(run.branch));
  for (const auto& node : run.tree.nodes) {
    if (!node.initialized) {
      if (console::verbose()) print("  {} {} — not initialized, skipping\n", paint("·", dim), text::visible(node.rel_path));
      continue;
    }
    TRY_ASSIGN(auto entered, tree::enter_branch(node.dir, node.rel_path, run.branch));
    if (!entered) return fail("{} could not be put on branch '{}'", node.rel_path, run.branch);
    if (console::verbose()) print("  {} {} → {}\n", paint("✔", green), text::visible(node.rel_path), text::visible(run.branch));
  }
  return {};
}

// The submodule commits that `dir`'s branch records reach their remotes first.
Result<> publish_children(MessageRun& run, const fs::path& dir, const std::string& label) {
  return tree::publish_recorded(run.tree, dir, label, "refs/heads/" + run.branch, run.args.remote,
                                run.links);
}

// Commits node `index` (staging tracked changes first when `stage_all`),
// records it in its parent, pushes it and realigns its other copies.
Result<> commit_and_push(MessageRun& run, std::size_t index, bool stage_all) {
  const auto& node = run.tree.nodes[index];
  if (stage_all) {
    if (auto done = git::stage_tracked(node.dir); !done) return done;
  }
  // A copy whose changes another copy's commit already took has nothing left.
  TRY_ASSIGN(auto staged, git::has_staged_changes(node.dir));
  if (!staged) {
    console::print("  {} {} — nothing left to commit\n", console::paint("·", console::dim),
                   text::visible(node.rel_path));
    return {};
  }
  if (auto done = git::commit(node.dir, run.message); !done) return done;
  tree::stage_in_parent(node);
  if (auto ready = publish_children(run, node.dir, node.rel_path); !ready) return ready;
  if (auto pushed = git::push_one(node.dir, run.args.remote, run.branch, run.force, run.links,
                              node.rel_path);
      !pushed) {
    return pushed;
  }
  ++run.commits;
  return {};
}

Result<> push_changed_copies(MessageRun& run) {
  print_phase("Phase 2: Committing and pushing changes...");
  TRY_ASSIGN(auto entries, tree::collect_changed_copies(run.tree, "push"));
  // A repository commits only after the changed copies inside it.
  tree::order_for_commit(run.tree, entries);
  for (const auto& entry : entries) {
    const auto& node = run.tree.nodes[entry.index];
    if (entry.elsewhere) tree::warn_non_canonical(run.tree, entry.index);
    tree::print_repo_line(node.rel_path, node.depth, tree::canonical_suffix(run.tree, entry.index));
    if (auto done = commit_and_push(run, entry.index, run.args.all); !done) return done;
    run.pushed_urls.insert(node.key);
    if (tree::is_duplicated(run.tree, entry.index)) {
      if (auto synced = tree::follow_push(run.tree, entry.index, run.args.remote, run.branch);
          !synced) {
        return synced;
      }
    }
  }
  return {};
}

Result<> cascade(MessageRun& run) {
  using namespace console;
  print_phase("Phase 3: Cascading parent updates...");
  const auto order = tree::bottom_up_order(run.tree);
  for (unsigned iteration = 1;; ++iteration) {
    unsigned committed = 0;
    for (std::size_t index : order) {
      const auto& node = run.tree.nodes[index];
      if (!node.initialized) continue;
      TRY_ASSIGN(auto changed, git::has_tracked_changes(node.dir));
      if (!changed) continue;
      tree::print_repo_line(node.rel_path, node.depth, " (cascade)");
      if (auto done = commit_and_push(run, index, true); !done) return done;
      ++committed;
      if (tree::is_duplicated(run.tree, index)) {
        if (auto synced = tree::follow_push(run.tree, index, run.args.remote, run.branch);
            !synced) {
          return synced;
        }
      }
    }
    if (committed == 0) {
      if (console::verbose()) print("  {} Cascade settled after {} iteration(s)\n", paint("·", dim), iteration);
      return {};
    }
    if (iteration == CASCADE_LIMIT) {
      return fail("Cascade loop did not settle after {} iterations — possible circular dependency",
                  CASCADE_LIMIT);
    }
  }
}

// Repositories whose only news are commits made before this run.
Result<> push_unpushed(MessageRun& run) {
  using namespace console;
  for (std::size_t index : tree::bottom_up_order(run.tree)) {
    const auto& node = run.tree.nodes[index];
    if (!node.initialized) continue;
    if (tree::is_duplicated(run.tree, index) && !tree::is_canonical(run.tree, index)) continue;
    std::string url = node.key;
    if (run.pushed_urls.contains(url)) continue;
    TRY_ASSIGN(auto ahead, git::needs_push(node.dir, run.args.remote, run.branch));
    if (!ahead) continue;
    if (auto ready = publish_children(run, node.dir, node.rel_path); !ready) return ready;
    print("  {} {} [{}] (previously uncommitted)\n", paint("→", cyan | bold), paint(node.rel_path, bold),
          paint(run.branch, green));
    if (auto pushed = git::push_one(node.dir, run.args.remote, run.branch, run.force, run.links,
                                node.rel_path);
        !pushed) {
      return pushed;
    }
    run.pushed_urls.insert(std::move(url));
  }
  return {};
}

// With nothing for the root to commit, its commits made before this run are
// still pushed, as phase 4 does for the submodules; the clean-tree line is
// printed only when there is nothing of them either.
Result<> push_root_if_ahead(MessageRun& run, std::string_view clean_line) {
  using namespace console;
  TRY_ASSIGN(auto ahead, git::needs_push(run.ctx.root, run.args.remote, run.branch));
  if (!ahead) {
    print("  {} {}\n", paint("·", dim), clean_line);
    return {};
  }
  if (auto ready = publish_children(run, run.ctx.root, "root"); !ready) return ready;
  print("  {} {} [{}] (previously uncommitted)\n", paint("→", cyan | bold), paint("root", bold),
        paint(run.branch, green));
  return git::push_one(run.ctx.root, run.args.remote, run.branch, run.force, run.links, "root");
}

Result<> commit_root(MessageRun& run) {
  using namespace console;
  print_phase("Phase 5: Committing root...");
  auto changed = git::has_tracked_changes(run.ctx.root);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!*changed && run.commits == 0) return push_root_if_ahead(run, "Nothing to push — working tree clean");
  if (auto done = git::stage_tracked(run.ctx.root); !done) return done;
  changed = git::has_tracked_changes(run.ctx.root);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!*changed) return push_root_if_ahead(run, "Root clean after staging");
  print("{} {}\n", paint("→", green | bold), paint("main repository", bold));
  if (auto done = git::commit(run.ctx.root, run.message); !done) return done;
  if (auto ready = publish_children(run, run.ctx.root, "root"); !ready) return ready;
  return git::push_one(run.ctx.root, run.args.remote, run.branch, run.force, run.links, "root");
}

// The branch a push works on: the one given with -b, else the root's own
// (empty when the root is detached).
Result<std::string> branch_to_push(const fs::path& root, const cli::Push& args) {
  if (args.branch) return *args.branch;
  TRY_ASSIGN(auto current, git::current_branch(root));
  return current.value_or("");
}

Result<> push_with_message(const RunContext& ctx, const cli::Push& args, const std::string& message, bool force) {
  using namespace console;
  const fs::path& root = ctx.root;
  TRY_ASSIGN(auto chosen, branch_to_push(root, args));
  std::string branch = std::move(chosen);
  if (branch.empty()) {
    return fail("Root repository is in detached HEAD state. Use -b <branch> to specify a branch.");
  }
  if (auto valid = git::check_branch_name(root, branch); !valid) return valid;
  if (auto allowed = git::check_protected_branch(root, branch, args.remote, args.yes); !allowed) return allowed;
  print("{} Target branch: {}\n", paint("ℹ", cyan), paint(branch, green | bold));

  TRY_ASSIGN(auto discovered, tree::announce_discovery_to_change(ctx));
  SubmoduleTree& tree = discovered;
  if (console::verbose()) tree::print_summary(tree);

  MessageRun run{tree, ctx, args, message, branch, force, {}, {}, 0};
  if (auto done = branch_everything(run); !done) return done;
  if (auto done = push_changed_copies(run); !done) return done;
  if (run.commits > 0) {
    if (auto done = cascade(run); !done) return done;
  }
  if (auto done = push_unpushed(run); !done) return done;
  if (auto done = commit_root(run); !done) return done;

  print("\n{} Push complete: {} repo(s) committed on branch '{}'\n", paint("✔", green | bold), run.commits,
        text::visible(branch));
  git::print_merge_requests(run.links);
  return {};
}

// Every repository before those holding a copy of it (each canonical copy
// after the other copies of its repository, which are only reported); nodes
// outside that order (uncloned canonical copies, circles) come last, deepest first.
std::vector<std::size_t> push_order(const SubmoduleTree& tree) {
  std::vector<std::size_t> order;
  std::set<std::size_t> seen;
  for (std::size_t index : merge::merge_order(tree)) {
    for (std::size_t other : tree::other_copies(tree, index)) {
      if (seen.insert(other).second) order.push_back(other);
    }
    if (seen.insert(index).second) order.push_back(index);
  }
  for (std::size_t index : tree::bottom_up_order(tree)) {
    if (seen.insert(index).second) order.push_back(index);
  }
  return order;
}

// The repositories, of those skipped on a detached HEAD, whose HEAD holds
// commits that `remote` lacks (as far as any copy of the repository knows,
// after this run's pushes), each with a warning saying what to do.
Result<std::vector<std::string>> stranded_commits(const SubmoduleTree& tree, const std::vector<std::size_t>& detached,
                                                  const std::string& remote) {
  using namespace console;
  std::vector<std::string> stranded;
  for (std::size_t index : detached) {
    const auto& node = tree.nodes[index];
    TRY_ASSIGN(auto published, git::on_remote_branch(node.dir, remote, "HEAD"));
    if (!published) {
      TRY_ASSIGN(auto commit, git::head_commit(node.dir));
      for (std::size_t other : tree::other_copies(tree, index)) {
        const auto& copy = tree.nodes[other];
        // A copy that lacks the commit cannot tell.
        if (copy.initialized && git::on_remote_branch(copy.dir, remote, commit).value_or(false)) {
          published = true;
          break;
        }
      }
    }
    if (published) continue;
    eprint("  {} {} — detached HEAD with commits not on '{}', not pushed: put them on a branch "
           "(git -C {} switch -c <branch>) and push again\n",
           paint("⚠", yellow), paint(node.rel_path, bold), text::visible(remote), text::visible(node.rel_path));
    stranded.push_back(node.rel_path);
  }
  return stranded;
}

// What a push over the tree has done so far.
struct PushState {
  std::vector<MergeRequestLink> links;
  std::set<std::pair<std::string, std::string>> pushed;  // (repository key, branch)
  unsigned pushes = 0;
  // With --yes the protected-branch warning is printed once, whichever
  // repository meets it first.
  bool warned = false;
  std::vector<std::size_t> detached;  // repositories left out on a detached HEAD
};

// Checks -b and says what the push will do.
Result<> announce_push(const fs::path& root, const cli::Push& args, PushState& state) {
  using namespace console;
  if (!args.branch) {
    print("{} Pushing each repo on its own current branch to '{}'\n", paint("ℹ", cyan), text::visible(args.remote));
    return {};
  }
  TRY(git::check_branch_name(root, *args.branch));
  TRY(git::check_protected_branch(root, *args.branch, args.remote, args.yes, &state.warned));
  print("{} Pushing branch '{}' to '{}'\n", paint("ℹ", cyan), paint(*args.branch, green | bold),
        text::visible(args.remote));
  return {};
}

// The branch a submodule is pushed on: -b's (a detached HEAD switched to
// it) or its own; none for one left on a detached HEAD, which is noted.
Result<std::optional<std::string>> branch_of(const tree::SubmoduleNode& node, std::size_t index,
                                             const cli::Push& args, PushState& state) {
  using namespace console;
  // A failed query counts as a detached HEAD here.
  std::string current = git::current_branch(node.dir).value_or(std::nullopt).value_or("");
  if (!args.branch) {
    if (current.empty()) {
      if (console::verbose()) print("  {} {} — detached HEAD, skipping\n", paint("·", dim), paint(node.rel_path, dim));
      state.detached.push_back(index);
      return std::nullopt;
    }
    return current;
  }
  const std::string& branch = *args.branch;
  if (current.empty()) {
    if (console::verbose()) {
      print("  {} {} — detached HEAD, switching to '{}'\n", paint("⚠", yellow), text::visible(node.rel_path),
            text::visible(branch));
    }
    TRY_ASSIGN(auto entered, tree::enter_branch(node.dir, node.rel_path, branch));
    if (!entered) {
      state.detached.push_back(index);
      return std::nullopt;
    }
  }
  return branch;
}

// Pushes the submodule at `index` on `branch`, unless a copy of it is the
// one pushed or nothing is ahead.
Result<> push_submodule(const SubmoduleTree& tree, std::size_t index, const std::string& branch,
                        const cli::Push& args, bool force, PushState& state) {
  using namespace console;
  const auto& node = tree.nodes[index];
  if (tree::is_duplicated(tree, index) && !tree::is_canonical(tree, index)) {
    if (console::verbose()) {
      print("  {} {} [{}] — non-canonical duplicate, skipping\n", paint("·", dim), paint(node.rel_path, dim),
            paint(branch, dim));
    }
    return {};
  }
  auto key = std::make_pair(node.key, branch);
  if (state.pushed.contains(key)) {
    if (console::verbose()) {
      print("  {} {} [{}] — already pushed via another copy\n", paint("·", dim), paint(node.rel_path, dim),
            paint(branch, dim));
    }
    return {};
  }
  TRY_ASSIGN(auto ahead, git::needs_push(node.dir, args.remote, branch));
  if (!ahead) {
    if (console::verbose()) {
      print("  {} {} [{}] — up to date\n", paint("·", dim), paint(node.rel_path, dim), paint(branch, dim));
    }
    return {};
  }
  TRY(git::check_protected_branch(node.dir, branch, args.remote, args.yes, &state.warned));
  TRY(tree::publish_recorded(tree, node.dir, node.rel_path, "refs/heads/" + branch, args.remote, state.links));
  print("  {} {} [{}]\n", paint("→", cyan | bold), paint(node.rel_path, bold), paint(branch, green));
  TRY(git::push_one(node.dir, args.remote, branch, force, state.links, node.rel_path));
  ++state.pushes;
  state.pushed.insert(std::move(key));
  return {};
}

// Pushes the root's branch when anything is ahead.
Result<> push_root(const fs::path& root, const SubmoduleTree& tree, const cli::Push& args, bool force,
                   PushState& state) {
  using namespace console;
  TRY_ASSIGN(auto root_branch, branch_to_push(root, args));
  if (root_branch.empty()) return fail("Root is in detached HEAD. Use -b <branch> to specify a branch.");
  TRY_ASSIGN(auto ahead, git::needs_push(root, args.remote, root_branch));
  if (!ahead) {
    if (console::verbose()) print("  {} root [{}] — up to date\n", paint("·", dim), paint(root_branch, dim));
    return {};
  }
  TRY(git::check_protected_branch(root, root_branch, args.remote, args.yes, &state.warned));
  TRY(tree::publish_recorded(tree, root, "root", "refs/heads/" + root_branch, args.remote, state.links));
  print("  {} {} [{}]\n", paint("→", green | bold), paint("main repository", bold), paint(root_branch, green));
  TRY(git::push_one(root, args.remote, root_branch, force, state.links, "root"));
  ++state.pushes;
  return {};
}

// The closing lines: what was pushed, what was left on a detached HEAD, the
// merge requests to open; a failure when only stranded commits were there.
Result<> report_push(const SubmoduleTree& tree, const cli::Push& args, const PushState& state) {
  using namespace console;
  TRY_ASSIGN(auto stranded, stranded_commits(tree, state.detached, args.remote));
  if (stranded.empty()) {
    print("\n{} Pushed {} repo(s)\n", paint("✔", green | bold), state.pushes);
  } else {
    print("\n{} Pushed {} repo(s); not pushed (detached HEAD): {}\n", paint("⚠", yellow | bold), state.pushes,
          text::visible(text::join(stranded, ", ")));
  }
  git::print_merge_requests(state.links);
  if (state.pushes == 0 && !stranded.empty()) {
    return fail("Nothing pushed: the commits of {} are on a detached HEAD only; put them on a branch, then run "
                "`velkran push` again",
                text::join(stranded, ", "));
  }
  return {};
}

Result<> push_only(const RunContext& ctx, const cli::Push& args, bool force) {
  PushState state;
  TRY(announce_push(ctx.root, args, state));
  TRY_ASSIGN(auto discovered, tree::announce_discovery_to_change(ctx));
  const SubmoduleTree& tree = discovered;
  // Every repository before those holding a copy of it, so that a parent
  // never reaches its remote before the commits it records.
  for (std::size_t index : push_order(tree)) {
    if (!tree.nodes[index].initialized) continue;
    TRY_ASSIGN(auto branch, branch_of(tree.nodes[index], index, args, state));
    if (branch) TRY(push_submodule(tree, index, *branch, args, force, state));
  }
  TRY(push_root(ctx.root, tree, args, force, state));
  return report_push(tree, args, state);
}

}  // namespace

Result<> push(const RunContext& ctx, const cli::Push& args, bool force) {
  using namespace console;
  if (force) {
    eprint("  {} {} --force is active: git push --force will be used\n", paint("⚠", red | bold),
           paint("WARNING:", red | bold));
  }
  if (args.message) return push_with_message(ctx, args, *args.message, force);
  return push_only(ctx, args, force);
}

}  // namespace velkran::commands
