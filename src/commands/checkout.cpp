// checkout: puts the root and every submodule on an existing branch of the
// remote; the forced mode resets the whole tree to it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/reads.hpp"
#include "git/runner.hpp"
#include "parallel/transcribed.hpp"
#include "tree/align.hpp"
#include "tree/divergence.hpp"
#include "tree/groups.hpp"
#include "tree/sync.hpp"
#include "tree/tree.hpp"
#include "tree/update.hpp"
#include "tree/locks.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

namespace {

// What became of one repository.
struct CheckoutOutcome {
  enum class Kind { Switched, AlreadyOn, NotOnRemote, Failed };
  Kind kind = Kind::Switched;
  std::string warning;  // Switched: the failed fast-forward's first line, when it failed
  Error error;          // Failed: why
};

using Kind = CheckoutOutcome::Kind;

// Fast-forwards `dir` to `remote`/`branch`; a failure is a warning only.
CheckoutOutcome pull_ff_only(const fs::path& dir, const std::string& branch,
                             const std::string& remote, bool already_on) {
  auto merged = git::fast_forward(dir, fmt::format("{}/{}", remote, branch));
  if (!merged) {
    std::string line = git::first_line(merged.error().message);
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

// Switches the repository at `dir` to `branch` (tracking `remote`) when the
// remote has it, then fast-forwards it unless `no_pull`.
CheckoutOutcome checkout_repo(const fs::path& dir, const std::string& label,
                              const std::string& branch, const std::string& remote, bool no_pull) {
  // A git that cannot start fails the repository, never reads as "not on the remote".
  auto on_branch = git::current_branch(dir);
  if (!on_branch) return {Kind::Failed, {}, std::move(on_branch.error())};
  std::string current = on_branch->value_or("");
  if (!current.empty() && current == branch) {
    if (no_pull) {
      console::print("  {} already on '{}'\n", paint("·", console::dim), branch);
      return {Kind::AlreadyOn, {}, {}};
    }
    return pull_ff_only(dir, branch, remote, true);
  }

  if (auto fetched = git::fetch(dir, remote); !fetched && console::verbose()) {
    console::print("  {} fetch failed: {}\n", paint("⚠", console::yellow), fetched.error().message);
  }
  if (!git::remote_branch_exists(dir, remote, branch)) return {Kind::NotOnRemote, {}, {}};

  // A detached HEAD's own commit, on no branch, is kept on a branch of its
  // own before HEAD leaves it.
  if (current.empty()) {
    if (auto kept = tree::keep_detached_commit(dir, label, remote + "/" + branch); !kept) {
      return {Kind::Failed, {}, std::move(kept.error())};
    }
  }

  if (auto tracked = git::checkout_tracking(dir, branch, remote); !tracked) {
    return {Kind::Failed, {}, std::move(tracked.error())};
  }
  console::print("  {} → {}\n", paint("✔", console::green), paint(branch, console::green | console::bold));
  if (no_pull) return {Kind::Switched, {}, {}};
  return pull_ff_only(dir, branch, remote, false);
}


// The number of cloned submodules, the length of a walk over them.
std::size_t cloned_count(const tree::SubmoduleTree& tree) {
  return static_cast<std::size_t>(std::ranges::count_if(tree.nodes, &tree::SubmoduleNode::initialized));
}

// The repositories with changes to tracked files: "(root)" and the
// initialised submodules' paths. A query that fails stops the checkout
// before it discards anything.
Result<std::vector<std::string>> repositories_with_changes(const fs::path& root, const tree::SubmoduleTree& tree) {
  std::vector<std::string> changed;
  TRY_ASSIGN(auto root_changed, git::has_tracked_changes(root));
  if (root_changed) changed.push_back("(root)");
  for (const auto& node : tree.nodes) {
    if (!node.initialized) continue;
    TRY_ASSIGN(auto node_changed, git::has_tracked_changes(node.dir));
    if (node_changed) changed.push_back(node.rel_path);
  }
  return changed;
}

// The paths of the root's cloned submodules in `tree` that the root's index
// still records as submodules (the reset may have removed some).
Result<std::vector<std::string>> cloned_root_submodules(const fs::path& root, const tree::SubmoduleTree& tree) {
  std::vector<std::string> paths;
  for (const auto& node : tree.nodes) {
    if (node.depth == 1 && node.initialized) paths.push_back(node.path);
  }
  if (paths.empty()) return paths;
  TRY_ASSIGN(auto links, git::index_gitlinks(root, paths));
  std::vector<std::string> recorded;
  for (const std::string& path : paths) {
    if (std::ranges::any_of(links, [&](const git::IndexEntry& link) { return link.path == path; })) {
      recorded.push_back(path);
    }
  }
  return recorded;
}

// "-f" as well as "-B": without it git carries uncommitted changes over to
// the new branch, and the reset would leave them in place.
git::Args reset_args(const std::string& branch, const std::string& remote) {
  return {"checkout", "-f", "-B", branch, fmt::format("{}/{}", remote, branch), "--"};
}

// The arguments that put the submodules at `paths` on their recorded commits,
// discarding their tracked changes. No "--init" and only paths that are
// cloned: a forced checkout never clones a copy the user left out.
git::Args reset_submodules_args(const std::vector<std::string>& paths) {
  git::Args args{"submodule", "update", "--force", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// The arguments that move a copy to `recorded` (detached), or keep its HEAD
// when its parent's record cannot be read, discarding its tracked changes.
git::Args discard_args(const std::string& recorded) {
  if (recorded.empty()) return {"checkout", "-f"};
  return {"checkout", "-f", "--detach", recorded, "--"};
}

// Before the reset puts `branch` at `remote`/`branch` and HEAD on it: the
// commits of the local branch that the remote's lacks, and a detached HEAD's
// own commit, are kept on a saved branch, named in the output.
Result<> keep_branch_commits(const fs::path& dir, const std::string& label, const std::string& branch,
                             const std::string& remote) {
  TRY_ASSIGN(const auto current, git::current_branch(dir));
  const tree::HeadMove move{
      .target = fmt::format("{}/{}", remote, branch), .current = current, .branch = branch, .discards_edits = true};
  TRY(tree::keep_work(dir, label, move, tree::AlignPolicy::Unsafe::SaveCommits));
  return {};
}

// The cloned submodules of the root among `nodes`: the ones a submodule
// update in the root moves.
std::vector<tree::SubmoduleNode> first_level(const tree::SubmoduleTree& tree) {
  std::vector<tree::SubmoduleNode> nodes;
  for (const auto& node : tree.nodes) {
    if (node.depth == 1 && node.initialized) nodes.push_back(node);
  }
  return nodes;
}

// Names the repositories whose uncommitted changes a forced checkout discards.
void announce_discarded(const std::vector<std::string>& changed) {
  if (changed.empty()) {
    console::print("  {} No uncommitted changes detected\n", paint("✔", console::green));
    return;
  }
  console::print("\n  {} {} repo(s) have uncommitted changes (will be discarded):\n",
                 paint("⚠", console::red | console::bold), changed.size());
  for (const auto& entry : changed) {
    console::print("{}\n", paint(fmt::format("    · {}", entry), console::yellow));
  }
  console::print("\n");
}

// Puts the root exactly at `remote`/`branch`, on `branch`, after keeping the
// commits the move would leave behind.
Result<> reset_root(const fs::path& root, const std::string& branch, const std::string& remote) {
  console::print("\n{} {}\n", paint("→", console::green | console::bold), paint("root", console::bold));
  TRY(git::fetch(root, remote));
  if (!git::remote_branch_exists(root, remote, branch)) {
    return fail("Branch '{}' not found on remote '{}'", branch, remote);
  }
  TRY(keep_branch_commits(root, "root", branch, remote));
  TRY(git::git_run(root, reset_args(branch, remote)));
  console::print("  {} root → {}/{}\n", paint("✔", console::green), remote, branch);
  return {};
}

// The root's own cloned submodules (read in `before`, the tree before the
// root was reset) back at the commits the root now records, a detached
// copy's own commits kept first.
Result<> reset_root_submodules(const fs::path& root, const tree::SubmoduleTree& before) {
  console::print("\n{}\n", paint("Reinitializing submodules...", console::bold));
  // The reset leaves every clone in place, so the tree read before it still
  // names the cloned submodules; only the root's record of them is read again.
  TRY_ASSIGN(auto cloned, cloned_root_submodules(root, before));
  // Without paths "submodule update" would take every active submodule.
  if (!cloned.empty()) {
    TRY(tree::keep_detached_commits(first_level(before)));
    TRY(git::git_run(root, reset_submodules_args(cloned)));
  }
  console::print("  {} submodules reset to recorded commits\n", paint("✔", console::green));
  return {};
}

// A submodule below the first level at the commit its parent records, its
// edits discarded (a detached commit of its own kept first); a reset git
// refuses is reported and the edits are discarded where it stands.
Result<> reset_to_recorded(const tree::SubmoduleNode& node) {
  std::string recorded = git::recorded_commit(node.parent_dir, node.path).value_or("");
  TRY(tree::keep_detached_commit(node.dir, node.rel_path, recorded));
  if (auto reset = git::git_run(node.dir, discard_args(recorded)); !reset) {
    console::print("  {} {} — checkout failed: {}\n", paint("✗", console::red), node.rel_path,
                   git::first_line(reset.error().message));
    // Still discard what was announced, at the commit it is on.
    if (!recorded.empty()) (void)git::git_run(node.dir, discard_args(""));
  }
  return {};
}

// Brings each cloned submodule of `tree` to `remote`/`branch` where the
// remote has it, else (below the first level) to what its parent records;
// how many were switched and skipped.
Result<std::pair<std::uint32_t, std::uint32_t>> force_submodules(const RunContext& ctx,
                                                                  const tree::SubmoduleTree& tree,
                                                                  const std::string& branch,
                                                                  const std::string& remote) {
  std::uint32_t switched = 0;
  std::uint32_t skipped = 0;
  const std::size_t walk = cloned_count(tree);
  std::size_t visited = 0;
  // The fetches and branch look-ups run up to -j at once; the resets follow
  // in discovery order, each parent before the copies below it that read
  // its pointer.
  Result<> failure;
  parallel::ordered_transcribed(
      tree.nodes.size(), ctx.jobs,
      [&](std::size_t index) -> std::optional<bool> {
        const tree::SubmoduleNode& node = tree.nodes[index];
        if (!node.initialized) return std::nullopt;
        if (auto fetched = git::fetch(node.dir, remote); !fetched && console::verbose()) {
          console::print("  {} {} fetch failed: {}\n", paint("⚠", console::yellow), node.rel_path,
                         fetched.error().message);
        }
        return git::remote_branch_exists(node.dir, remote, branch);
      },
      [&](std::size_t index, std::optional<bool> on_remote) {
        const tree::SubmoduleNode& node = tree.nodes[index];
        if (!on_remote) {
          ++skipped;
          return true;
        }
        console::progress(++visited, walk, node.rel_path);
        if (!*on_remote) {
          if (console::verbose()) {
            console::print("  {} {} — '{}' not on remote, skipping\n", paint("·", console::dim),
                           paint(node.rel_path, console::dim), branch);
          }
          ++skipped;
          // The submodule update above reached the root's own submodules only: a
          // deeper copy goes to what its (already reset) parent records.
          if (node.depth > 1) {
            if (auto reset = reset_to_recorded(node); !reset) {
              failure = std::move(reset);
              return false;
            }
          }
          return true;
        }
        if (auto kept = keep_branch_commits(node.dir, node.rel_path, branch, remote); !kept) {
          failure = std::move(kept);
          return false;
        }
        if (auto reset = git::git_run(node.dir, reset_args(branch, remote)); !reset) {
          console::print("  {} {} — checkout failed: {}\n", paint("✗", console::red), node.rel_path,
                         git::first_line(reset.error().message));
          ++skipped;
          return true;
        }
        console::print("  {} {} → {}\n", paint("✔", console::green), node.rel_path, branch);
        ++switched;
        return true;
      });

  console::clear_progress();
  if (!failure) return std::unexpected(std::move(failure.error()));
  return std::pair{switched, skipped};
}

// The hard mode: discards local changes everywhere. The root and every
// submodule that the remote has the branch for end exactly at
// `remote`/`branch`, the others at their recorded commits, and duplicate
// copies are then aligned.
Result<> force_checkout(const RunContext& ctx, const std::string& branch, const std::string& remote) {
  const fs::path& root = ctx.root;
  console::print("{} {}\n", paint("⚡", console::yellow | console::bold),
                 paint(fmt::format("Force checkout: resetting everything to {}/{}", remote, branch),
                       console::bold));

  // Read before anything moves: the changes it shows are the ones discarded.
  TRY_ASSIGN(auto before, tree::discover(root, ctx.jobs));
  TRY_ASSIGN(auto with_changes, repositories_with_changes(root, before));
  announce_discarded(with_changes);
  TRY(reset_root(root, branch, remote));

  TRY(reset_root_submodules(root, before));

  console::print("\n{}\n", paint("Switching submodules to branch...", console::bold));
  // The root and its submodules moved: what lies below them is read again.
  TRY_ASSIGN(auto discovered, tree::discover(root, ctx.jobs));
  TRY_ASSIGN(auto counts, force_submodules(ctx, discovered, branch, remote));

  console::print("\n{}\n", paint("Syncing duplicate submodules...", console::bold));
  TRY(tree::sync_root(ctx, false));

  console::print("\n{} Force checkout '{}': {} switched, {} skipped\n",
                 paint("✔", console::green | console::bold), paint(branch, console::bold), counts.first,
                 counts.second);
  return {};
}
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

// The root on the branch as checkout_repo leaves a submodule, counted in
// `tally`; where that moved it, its own submodules then go to what it records.
Result<> checkout_root(const RunContext& ctx, const cli::Checkout& args, Tally& tally) {
  const fs::path& root = ctx.root;
  const std::string& branch = args.name;
  std::string before = git::head_commit(root).value_or("");
  console::print("\n{} {}\n", paint("→", console::green | console::bold), paint("root", console::bold));
  CheckoutOutcome root_outcome = checkout_repo(root, "root", branch, args.remote, args.no_pull);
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

  std::string after = git::head_commit(root).value_or("");
  if (after != before) {
    console::print("\n{}\n", paint("Updating submodules...", console::bold));
    // The update moves the root's own submodules to what the root now
    // records: a detached copy's own commit is kept first. Only the URLs
    // discovery keeps are copied into the settings or cloned from.
    TRY_ASSIGN(const tree::SubmoduleTree moving, tree::discover(root, ctx.jobs));
    TRY(tree::sync_urls(moving.nodes, std::nullopt));
    TRY(tree::keep_detached_commits(first_level(moving)));
    std::vector<std::string> refused;
    TRY_ASSIGN(const std::vector<std::string> paths, tree::updatable_paths(root, "", refused));
    TRY(tree::update_paths(root, "", paths, {}, false, refused));
  }
  return {};
}

// The closing lines: the counts, then the fast-forwards that did not happen.
void report_checkout(const std::string& branch, const Tally& tally) {
  console::print("\n{} Checked out '{}': {} switched, {} already on it, {} skipped\n",
                 paint("✔", console::green | console::bold), paint(branch, console::bold), tally.switched,
                 tally.already, tally.skipped);
  if (tally.pull_warnings.empty()) return;
  console::print("\n{} Pull warnings ({}):\n", paint("⚠", console::yellow | console::bold),
                 tally.pull_warnings.size());
  for (const auto& warning : tally.pull_warnings) {
    console::print("{}\n", paint(fmt::format("  · {}", warning), console::yellow));
  }
}

Result<> plain_checkout(const RunContext& ctx, const cli::Checkout& args) {
  const std::string& branch = args.name;
  Tally tally;
  TRY(checkout_root(ctx, args, tally));

  TRY_ASSIGN(auto discovered, tree::announce_discovery_to_change(ctx));
  const tree::SubmoduleTree& tree = discovered;
  const std::size_t walk = cloned_count(tree);
  std::size_t visited = 0;
  // Every submodule's fetch, switch and fast-forward touch that repository
  // alone, and a failure is reported on its own lines: up to -j of them run
  // at once, their lines written in discovery order.
  parallel::ordered_transcribed(
      tree.nodes.size(), ctx.jobs,
      [&](std::size_t index) -> std::optional<CheckoutOutcome> {
        const tree::SubmoduleNode& node = tree.nodes[index];
        if (!node.initialized) {
          if (console::verbose()) {
            console::print("\n{} {} — not initialized, skipping\n", paint("·", console::dim),
                           paint(node.rel_path, console::dim));
          }
          return std::nullopt;
        }
        console::print("\n{} {}\n", paint("→", console::green | console::bold),
                       paint(node.rel_path, console::bold));
        return checkout_repo(node.dir, node.rel_path, branch, args.remote, args.no_pull);
      },
      [&](std::size_t index, std::optional<CheckoutOutcome> outcome) {
        const tree::SubmoduleNode& node = tree.nodes[index];
        if (!outcome) {
          ++tally.skipped;
          return true;
        }
        console::progress(++visited, walk, node.rel_path);
        switch (outcome->kind) {
          case Kind::NotOnRemote:
            console::print("  {} branch not found on remote, skipping\n", paint("·", console::yellow));
            ++tally.skipped;
            break;
          case Kind::Failed:
            console::print("  {} checkout failed: {}\n", paint("✗", console::red),
                           git::first_line(outcome->error.message));
            ++tally.skipped;
            break;
          default:
            tally.count(*outcome, node.rel_path);
        }
        return true;
      },
      // A parent's switch and fast-forward read into its submodules' indexes:
      // a submodule starts once its parent is done.
      tree::parents_first(tree));

  console::clear_progress();
  tree::report_duplicate_commits(tree);
  report_checkout(branch, tally);
  return {};
}

}  // namespace

Result<> checkout(const RunContext& ctx, const cli::Checkout& args, bool force) {
  if (auto valid = git::check_branch_name(ctx.root, args.name); !valid) return valid;
  if (auto unlocked = tree::refuse_index_locks(tree::root_index_locks(ctx.root)); !unlocked) return unlocked;
  if (force) return force_checkout(ctx, args.name, args.remote);
  return plain_checkout(ctx, args);
}

}  // namespace velkran::commands
