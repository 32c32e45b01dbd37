// up: pulls the root, then brings every submodule up to date: branches
// fast-forwarded, detached copies moved to the commit their parent records.

#include <algorithm>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "text.hpp"
#include "tree/align.hpp"
#include "tree/divergence.hpp"
#include "tree/tree.hpp"
#include "tree/update.hpp"
#include "tree/locks.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

namespace {

// The end of a run that left branches behind their remote: the summary names
// them, and the error says what is left to do.
std::unexpected<Error> not_updated(const tree::UpdateCounts& counts, const std::string& heading) {
  // The names are joined once for both outputs, so the summary and the error list the same
  // branches in the same order.
  const std::string names = text::join(counts.not_updated, ", ");
  console::print("\n{} {}: {}; not updated: {}\n", paint("⚠", console::yellow | console::bold), heading,
                 tree::summary_text(counts), text::visible(names));
  // This error is returned at the end of the run, so whatever was updated stays updated even
  // though the command as a whole fails.
  return fail("Could not fast-forward {}: merge or rebase onto the remote branch there (or commit or stash the "
              "changes in the way), then run `velkran up` again",
              names);
}

// Pulls the root: its branch's upstream, or the branch named with -b. A
// branch whose upstream is not on the remote pulls the remote's branch of the
// same name; when the remote has none there is nothing to pull.
Result<> pull_root(const RunContext& ctx, const cli::Up& args) {
  const fs::path& root = ctx.root;
  // The submodules are fetched one by one below, each after its URL was
  // checked, never by git's recursion here.
  git::Args pull = {"pull", "--no-recurse-submodules", "--", args.remote};
  // A branch given with -b wins over the checked-out one: `-b dev` with remote `origin` runs `pull
  // --no-recurse-submodules -- origin dev`, and neither the current branch nor its upstream is
  // looked up.
  if (args.branch) {
    pull.push_back(*args.branch);
  } else if (auto current = git::current_branch(root); !current) {
    return std::unexpected(std::move(current.error()));
  } else if (*current) {
    // Reached only with a branch checked out. Without one, as with a detached HEAD, nothing is
    // appended and the pull names the remote alone.
    TRY_ASSIGN(auto upstream, git::upstream_remote(root, **current));
    // With the same remote no branch is appended, so git follows the configured upstream, whose
    // name may differ: `topic` tracking `origin/main` pulls `main`. For another remote git has no
    // such default, so `topic` itself must be named, provided that remote has it.
    if (upstream != args.remote) {
      TRY_ASSIGN(auto present, git::remote_has_branch(root, args.remote, **current));
      if (!present) {
        console::print("  {} root [{}] — not on '{}', nothing to pull\n", paint("ℹ", console::cyan),
                       text::visible(**current), text::visible(args.remote));
        // Having nothing to pull counts as success, so up_whole_tree goes on to the submodules.
        return {};
      }
      pull.push_back(**current);
    }
  }
  return git::git_run_transfer(root, pull);
}

// Adds the paths of the submodules `tree` left out to `refused`.
void add_refused(std::vector<std::string>& refused, const tree::SubmoduleTree& tree) {
  for (const auto& [path, url] : tree.refused) refused.push_back(path);
}

// The order matters: the pull can change which submodules are declared and which commits are
// recorded, so discovery follows it, and URLs are synced before anything is fetched. After that
// the run either resets or updates, not both. Paths left out at any stage gather in `refused`,
// which turns the final result into an error without stopping the work on the others.
Result<> up_whole_tree(const RunContext& ctx, const cli::Up& args) {
  const fs::path& root = ctx.root;
  console::print("{} {}\n", paint("→", console::green | console::bold),
                 paint("main repository", console::bold));
  console::print("  Pulling latest changes...\n");
  // A failed pull ends the run before any submodule setting or checkout is touched.
  if (auto pulled = pull_root(ctx, args); !pulled) return pulled;

  console::print("\n{}\n", paint("Syncing submodule URLs...", console::bold));
  // Only the URLs discovery keeps are copied into the settings.
  std::vector<std::string> refused;
  {
    // This tree serves only the URL sync and is dropped with the block. Both paths below discover
    // again, while `refused` outlives the block to keep what was left out here.
    TRY_ASSIGN(const tree::SubmoduleTree declared, tree::discover(root, ctx.jobs));
    add_refused(refused, declared);
    TRY(tree::sync_urls(declared.nodes, std::nullopt));
  }

  // This branch returns on its own, so a reset run does not reach update_submodules and
  // fast-forwards no submodule branch.
  if (args.reset) {
    console::print("{}\n", paint("Resetting submodules to recorded commits...", console::bold));
    // Every depth is reset; a detached copy's own commit is kept first.
    TRY_ASSIGN(const tree::SubmoduleTree before, tree::discover(root, ctx.jobs));
    // Must come before update_paths, which moves the checkouts; afterwards the commits the
    // detached copies stood on would no longer be the current ones.
    TRY(tree::keep_detached_commits(before.nodes));
    TRY_ASSIGN(const auto paths, tree::updatable_paths(root, "", refused));
    TRY(tree::update_paths(root, "", paths, {}, true, refused));
    // Discovered once more because the reset can change what is checked out at each depth. The
    // duplicate report and the refusals need that state, not the one in `before`.
    TRY_ASSIGN(auto discovered, tree::discover(root, ctx.jobs));
    add_refused(refused, discovered);
    tree::report_duplicate_commits(discovered);
    // The other submodules have been reset by now; a refused path only replaces the success line
    // with an error.
    if (!refused.empty()) return tree::skipped_unsafe(refused);
    console::print("\n{} Submodules reset to recorded commits\n",
                   paint("✔", console::green | console::bold));
    return {};
  }

  TRY_ASSIGN(auto discovered, tree::discover(root, ctx.jobs));
  tree::SubmoduleTree tree = std::move(discovered);
  std::vector<std::string> uninitialized;
  for (const auto& node : tree.nodes) {
    // Only direct submodules of the root are collected, because update_paths runs in the root
    // below and `path` is relative to a node's own parent.
    if (!node.initialized && node.depth == 1) uninitialized.push_back(node.path);
  }
  if (!uninitialized.empty()) {
    // Initialization is limited to paths that are both missing and updatable: with `a` and `b`
    // uninitialized and `a` and `c` updatable, only `a` is cloned.
    TRY_ASSIGN(const auto updatable, tree::updatable_paths(root, "", refused));
    std::vector<std::string> new_paths;
    for (const std::string& path : uninitialized) {
      if (std::ranges::find(updatable, path) != updatable.end()) new_paths.push_back(path);
    }
    if (!new_paths.empty()) {
      console::print("{}\n", paint("Initializing new submodules...", console::bold));
      TRY(tree::update_paths(root, "", new_paths, {}, false, refused));
      // New clones: their own submodules join the tree.
      TRY_ASSIGN(auto grown, tree::discover(root, ctx.jobs));
      // Replaces the earlier tree, so the update below also covers what lies inside the new
      // clones.
      tree = std::move(grown);
    }
  }
  // Done after the possible replacement, so the refusals added are those of the tree that is about
  // to be updated.
  add_refused(refused, tree);

  console::print("\n{}\n", paint("Updating submodules...", console::bold));
  // An error here ends the run, whereas a branch that could not be fast-forwarded is listed in
  // `not_updated` and handled below with the counts.
  auto counts = tree::update_submodules(tree.nodes, std::nullopt, args.remote, ctx);
  if (!counts) return std::unexpected(std::move(counts.error()));
  refused.insert(refused.end(), counts->refused.begin(), counts->refused.end());
  tree::report_duplicate_commits(tree);
  // Branches left behind are reported ahead of refused paths; the success line needs both lists to
  // be empty.
  if (!counts->not_updated.empty()) return not_updated(*counts, "Not up to date");
  if (!refused.empty()) {
    console::print("\n{} Updated all but the skipped: {}\n", paint("⚠", console::yellow | console::bold),
                   tree::summary_text(*counts));
    return tree::skipped_unsafe(refused);
  }
  console::print("\n{} Up to date: {}\n", paint("✔", console::green | console::bold),
                 tree::summary_text(*counts));
  return {};
}

// Updates one submodule and those nested below it, without pulling the root. The whole tree is
// still discovered, since the wanted one may lie at any depth.
Result<> up_one_submodule(const RunContext& ctx, const std::string& wanted, const cli::Up& args) {
  const fs::path& root = ctx.root;
  TRY_ASSIGN(auto discovered, tree::discover(root, ctx.jobs));
  const tree::SubmoduleTree& tree = discovered;
  const tree::SubmoduleNode* found = nullptr;
  for (const auto& node : tree.nodes) {
    // Either the path from the root or the path within the parent is accepted. If several parents
    // hold a submodule at the same `path`, the first in tree order is taken; the full `rel_path`
    // tells them apart.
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
  // Unlike the whole-tree run, this one does not initialize anything at the top level, so a
  // missing checkout is an error.
  if (!found->initialized) {
    return fail("Submodule '{}' is not initialized. Run `velkran init` first.", wanted);
  }

  console::print("{} Updating submodule: {}\n", paint("→", console::green | console::bold),
                 paint(found->rel_path, console::bold));
  // git accepts only paths of the repository it runs in, so a nested
  // submodule is addressed from its parent.
  const fs::path& parent = found->parent_dir;
  TRY(tree::sync_urls(tree.nodes, found->rel_path));
  std::vector<std::string> refused;
  for (const auto& [path, url] : tree.refused) {
    // Only refusals below the chosen submodule matter here. The added slash keeps `lib` from
    // matching `library/x`.
    if (path.starts_with(found->rel_path + "/")) refused.push_back(path);
  }

  if (args.reset) {
    console::print("{}\n", paint("Resetting to recorded commit...", console::bold));
    std::vector<tree::SubmoduleNode> moving;
    for (const auto& node : tree.nodes) {
      // Takes the submodule itself and all its descendants, since the reset can move nested copies
      // too.
      if (node.rel_path == found->rel_path || node.rel_path.starts_with(found->rel_path + "/")) {
        moving.push_back(node);
      }
    }
    TRY(tree::keep_detached_commits(moving));
    // Cuts `path` and the slash before it off `rel_path`: `a/b/c` with path `c` gives 5 - 1 - 1 =
    // 3 characters, `a/b`. For a direct submodule of the root both are equally long and the prefix
    // is empty.
    const std::string parent_prefix =
        found->rel_path.size() > found->path.size()
            ? found->rel_path.substr(0, found->rel_path.size() - found->path.size() - 1)
            : std::string();
    TRY(tree::update_paths(parent, parent_prefix, {found->path}, {}, true, refused));
    if (!refused.empty()) return tree::skipped_unsafe(refused);
    console::print("\n{} {} reset to recorded commit\n", paint("✔", console::green | console::bold),
                   paint(wanted, console::bold));
    return {};
  }

  console::print("\n{}\n", paint("Updating...", console::bold));
  // All nodes are passed, with `rel_path` narrowing the update to the chosen submodule.
  auto counts = tree::update_submodules(tree.nodes, found->rel_path, args.remote, ctx);
  if (!counts) return std::unexpected(std::move(counts.error()));
  refused.insert(refused.end(), counts->refused.begin(), counts->refused.end());
  tree::report_duplicate_commits(tree);
  if (!counts->not_updated.empty()) return not_updated(*counts, fmt::format("{} not fully updated", wanted));
  if (!refused.empty()) {
    console::print("\n{} {} updated but for the skipped: {}\n", paint("⚠", console::yellow | console::bold),
                   paint(text::visible(wanted), console::bold), tree::summary_text(*counts));
    return tree::skipped_unsafe(refused);
  }
  console::print("\n{} {} updated: {}\n", paint("✔", console::green | console::bold),
                 paint(wanted, console::bold), tree::summary_text(*counts));
  return {};
}

}  // namespace

// The index lock check precedes both modes, so a refusal leaves the root, the settings and the
// submodules untouched.
Result<> up(const RunContext& ctx, const cli::Up& args) {
  if (auto unlocked = tree::refuse_index_locks(tree::root_index_locks(ctx.root)); !unlocked) return unlocked;
  if (args.submodule) return up_one_submodule(ctx, *args.submodule, args);
  return up_whole_tree(ctx, args);
}

}  // namespace velkran::commands
