#include "commands/local_fetch.hpp"
#include "commands/sync.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/subject.hpp"
#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "tree/groups.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

namespace {

// The duplicate groups with their keys, ordered by first member so that the
// output is stable from run to run.
std::vector<std::pair<std::string, const std::vector<std::size_t>*>> groups_in_order(
    const tree::SubmoduleTree& tree) {
  std::vector<std::pair<std::string, const std::vector<std::size_t>*>> groups;
  for (const auto& [key, members] : tree.url_groups) {
    if (members.size() >= 2) groups.emplace_back(key, &members);
  }
  std::ranges::sort(groups, {}, [](const auto& group) { return group.second->front(); });
  return groups;
}

// The commit a copy is on: HEAD of a clone, or the pointer its parent records
// for a copy that is not cloned. Empty when it cannot be read.
std::string copy_commit(const tree::SubmoduleNode& node) {
  if (node.initialized) return git::git_output(node.dir, {"rev-parse", "HEAD"}).value_or("");
  return git::recorded_commit(node.parent_dir, node.path).value_or("");
}

// Moves a cloned copy to `commit`, fetching it when the clone lacks it, and
// stages the new pointer in the parent.
Result<> move_clone(const tree::SubmoduleNode& node, const tree::SubmoduleNode& canonical,
                    const std::string& commit, bool verbose) {
  if (!git::git_succeeds(node.dir, {"cat-file", "-e", commit})) {
    if (verbose) {
      console::print("    {} commit {} not found locally, fetching from origin…\n",
                     paint("↓", console::dim), short_commit(commit));
    }
    // A commit that never reached the remote is fetched from the canonical
    // clone below, so a failure here is no error.
    (void)git::git_run(node.dir, {"fetch", "origin"}, verbose);
  }
  if (!git::git_succeeds(node.dir, {"cat-file", "-e", commit})) {
    git::Args fetch = fetch_from_copy_args(canonical.dir, commit);
    if (verbose) {
      console::print("    {} fetching from local canonical {}\n", paint("↓", console::dim), fetch[1]);
    }
    if (auto fetched = git::git_run(node.dir, fetch, verbose); !fetched) {
      return fetched;
    }
  }
  if (auto moved = git::git_run(node.dir, {"checkout", commit}, verbose); !moved) return moved;
  return git::git_run(node.parent_dir, {"add", node.path}, verbose);
}

}  // namespace

Result<SyncCounts> sync_tree(const tree::SubmoduleTree& tree, bool dry_run, bool verbose) {
  SyncCounts counts;
  const auto arrow = paint("▸", dry_run ? console::yellow : console::cyan);

  for (const auto& [key, group] : groups_in_order(tree)) {
    auto canonical_at = tree::canonical_index(tree, key);
    if (!canonical_at) continue;
    const tree::SubmoduleNode& canonical = tree.nodes[*canonical_at];
    if (!canonical.initialized) {
      if (verbose) {
        console::print("  {} {} — canonical copy not initialized, skipping group\n",
                       paint("⚠", console::yellow), paint(key, console::dim));
      }
      continue;
    }

    auto head = git::git_output(canonical.dir, {"rev-parse", "HEAD"});
    if (!head) return std::unexpected(std::move(head.error()));
    const std::string& commit = *head;
    const std::string short_new = short_commit(commit);

    bool in_sync = true;
    for (std::size_t member : *group) {
      if (member == *canonical_at) continue;
      std::string current = copy_commit(tree.nodes[member]);
      if (current.empty() || current != commit) in_sync = false;
    }
    if (in_sync) {
      if (verbose) {
        console::print("  {} {} — all {} copies already on {}\n", paint("✔", console::green),
                       paint(key, console::dim), group->size(), short_new);
      }
      continue;
    }

    ++counts.groups_out_of_sync;
    std::string subject =
        short_subject(git::git_output(canonical.dir, {"log", "-1", "--format=%s"}).value_or(""));
    console::print("\n{} {} (canonical: {} @ {} {})\n", paint("⚙", console::cyan | console::bold),
                   paint(key, console::bold), paint(canonical.rel_path, console::green),
                   paint(short_new, console::yellow), paint(subject, console::dim));

    for (std::size_t member : *group) {
      if (member == *canonical_at) continue;
      const tree::SubmoduleNode& node = tree.nodes[member];
      std::string current = copy_commit(node);
      std::string path = paint(node.rel_path, console::bold);
      std::string old_short = paint(short_commit(current), console::red);
      std::string new_short = paint(short_new, console::green);

      if (node.initialized) {
        if (current == commit) {
          if (verbose) {
            console::print("  {} {} — already at {}\n", paint("✔", console::green), path, short_new);
          }
        } else if (dry_run) {
          console::print("  {} {} — would checkout {} → {} (dry run)\n", arrow, path, old_short,
                         new_short);
        } else {
          console::print("  {} {} — {} → {}\n", arrow, path, old_short, new_short);
          if (auto moved = move_clone(node, canonical, commit, verbose); !moved) {
            return std::unexpected(std::move(moved.error()));
          }
          ++counts.members_synced;
        }
        continue;
      }

      if (current == commit) {
        if (verbose) {
          console::print("  {} {} — pointer already at {} (not cloned)\n", paint("✔", console::green),
                         path, short_new);
        }
      } else if (dry_run) {
        console::print("  {} {} — would update pointer {} → {} (not cloned, dry run)\n", arrow, path,
                       old_short, new_short);
      } else {
        console::print("  {} {} — pointer {} → {} (not cloned)\n", arrow, path, old_short, new_short);
        auto staged = git::git_run(
            node.parent_dir,
            {"update-index", "--cacheinfo", fmt::format("160000,{},{}", commit, node.path)}, verbose);
        if (!staged) return std::unexpected(std::move(staged.error()));
        ++counts.members_synced;
      }
    }
  }

  console::print("\n");
  if (counts.groups_out_of_sync == 0) {
    console::print("{} All duplicate submodules are already in sync!\n",
                   paint("✔", console::green | console::bold));
  } else if (dry_run) {
    console::print("{} {} groups out of sync (dry run — no changes made)\n", paint("ℹ", console::cyan),
                   counts.groups_out_of_sync);
    console::print("  Run {} to apply changes\n", paint("velkran sync", console::bold));
  } else {
    console::print("{} Synced {} submodules across {} groups\n",
                   paint("✔", console::green | console::bold), counts.members_synced,
                   counts.groups_out_of_sync);
    console::print("  Submodule pointers have been staged in parent repos.\n");
    console::print("  Review with {} and commit when ready.\n", paint("velkran status", console::bold));
  }
  return counts;
}

Result<SyncCounts> sync_root(const fs::path& root, bool dry_run, bool verbose) {
  console::print("{}\n", paint("Building submodule tree...", console::bold));
  tree::SubmoduleTree tree = tree::build(root, verbose);
  return sync_tree(tree, dry_run, verbose);
}

Result<> sync(const Root& root, const cli::Sync& args, bool verbose) {
  auto counts = sync_root(root, args.dry_run, verbose);
  if (!counts) return std::unexpected(std::move(counts.error()));
  return {};
}

}  // namespace velkran::commands
