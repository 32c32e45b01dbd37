#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/clone_target.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "git/url.hpp"
#include "parallel/pool.hpp"
#include "platform/path.hpp"
#include "tree/align.hpp"
#include "tree/groups.hpp"
#include "tree/locks.hpp"
#include "tree/tree.hpp"
#include "tree/update.hpp"

namespace velkran::commands {

namespace fs = std::filesystem;
using console::paint;

namespace {

// Clones `url` into `root`/`name`. The URL is shown without credentials in
// the echo line and in the error; "--" keeps a URL or name beginning with "-"
// from being read as an option.
Result<> clone(const RunContext& ctx, const std::string& url, const std::string& name) {
  git::Args args = {"clone"};
  if (!console::verbose()) args.push_back("--quiet");
  args.insert(args.end(), {"--", url, name});
  if (auto cloned = git::git_run_transfer(ctx.root, args); !cloned) {
    Error error = std::move(cloned.error());
    if (const std::string shown = git::display_url(url); shown != url) {
      for (auto at = error.message.find(url); at != std::string::npos; at = error.message.find(url, at)) {
        error.message.replace(at, url.size(), shown);
        at += shown.size();
      }
    }
    return std::unexpected(std::move(error));
  }
  return {};
}

// Initialises the submodules of `target` (and with --recursive their trees),
// level by level, so that no URL reaches git unchecked. On a terminal each
// submodule of the root gets its own update under a "[n/N] path" line;
// elsewhere one update does each level. Goes on past a failure and ends with
// the first; `refused` gains the submodules left out for their URL.
Result<> update_submodules(const RunContext& ctx, const fs::path& target, bool recursive,
                           std::vector<std::string>& refused) {
  git::Args options;
  // git clones the submodules of one level itself, up to -j at once; with
  // one job the call stays the plain sequential one.
  if (const unsigned jobs = parallel::worker_count(ctx.jobs); jobs > 1) {
    options.push_back("--jobs");
    options.push_back(std::to_string(jobs));
  }
  TRY_ASSIGN(const std::vector<std::string> paths, tree::updatable_paths(target, "", refused));
  if (!console::progress_enabled()) {
    return tree::update_paths(target, "", paths, options, recursive, refused);
  }
  Result<> outcome;
  std::size_t done = 0;
  for (const std::string& path : paths) {
    console::progress(++done, paths.size(), path);
    auto updated = tree::update_paths(target, "", {path}, options, recursive, refused);
    if (!updated && outcome) outcome = updated;
  }
  console::clear_progress();
  return outcome;
}

// Whether the copy `node` holds work that `canonical` and the remotes lack:
// tracked edits, or a commit of its HEAD or branches on no remote-tracking
// branch and on no branch of the canonical copy.
Result<bool> holds_own_work(const tree::SubmoduleNode& node, const tree::SubmoduleNode& canonical) {
  TRY_ASSIGN(const bool edited, git::has_tracked_changes(node.dir));
  if (edited) return true;
  TRY_ASSIGN(const auto commits, git::unpublished_commits(node.dir));
  if (commits.empty()) return false;
  if (!canonical.initialized) return true;
  return std::ranges::any_of(commits, [&](const std::string& commit) {
    return !git::has_commit(canonical.dir, commit) || !git::on_some_branch(canonical.dir, commit).value_or(false);
  });
}

// Deinitialises every initialised copy of a duplicated repository except the
// canonical one and those holding work of their own (said so); returns how
// many were deinitialised.
Result<unsigned> deinit_duplicates(const tree::SubmoduleTree& tree) {
  unsigned count = 0;
  for (const auto* group : tree::duplicate_groups(tree)) {
    const tree::SubmoduleNode& canonical = tree.nodes[group->canonical];
    for (std::size_t member : group->members) {
      const tree::SubmoduleNode& node = tree.nodes[member];
      // Initialised when the tree was built, and still: deinitialising a
      // copy removes the copies nested in it too.
      std::error_code ec;
      if (member == group->canonical || !node.initialized || !fs::exists(node.dir / ".git", ec)) continue;
      TRY_ASSIGN(const bool own_work, holds_own_work(node, canonical));
      if (own_work) {
        console::print("  {} {} — holds commits or edits no other copy or remote has, kept\n",
                       paint("⚠", console::yellow), paint(node.rel_path, console::bold));
        continue;
      }
      console::print("  {} deinit duplicate: {} (canonical: {})\n", paint("↻", console::yellow),
                     paint(node.rel_path, console::bold), paint(canonical.rel_path, console::dim));
      // Without -f git refuses a copy with local changes (the command ends)
      // instead of deleting them with its working tree.
      if (auto done = git::git_run(node.parent_dir, {"submodule", "deinit", "--", node.path}); !done) {
        return std::unexpected(std::move(done.error()));
      }
      ++count;
    }
  }
  return count;
}

// Clones `url` into the directory -d names (or its own name) below the
// working directory; the clone's directory.
Result<fs::path> clone_root(const RunContext& ctx, const cli::Init& args, const std::string& url) {
  std::string name;
  if (args.directory) {
    name = *args.directory;
  } else if (auto derived = git::clone_directory_name(url)) {
    name = *derived;
  } else {
    return fail("Cannot derive directory name from URL '{}'. Specify it explicitly.", git::display_url(url));
  }
  console::print("{} Cloning {} into {}...\n", paint("⚙", console::cyan), paint(git::display_url(url), console::bold),
                 paint(name, console::bold));
  TRY(clone(ctx, url, name));

  fs::path joined = ctx.root / platform::to_path(name);
  std::error_code ec;
  fs::path target = fs::canonical(joined, ec);
  if (ec) {
    return std::unexpected(
        Error{fmt::format("Clone directory '{}' not found after clone", platform::from_path(joined)), {ec.message()}});
  }
  return target;
}

// After a flat update, how many nested submodules it left out (those below
// the ones now initialised), said when there are any.
void report_left_out(const tree::SubmoduleTree& initialized) {
  // Discovery lists the submodules of every initialised one, so these are
  // the ones a flat update left out; theirs are not counted.
  const auto nested = std::ranges::count_if(
      initialized.nodes, [](const tree::SubmoduleNode& node) { return node.depth > 1 && !node.initialized; });
  if (nested > 0) {
    console::print("  {} {} nested submodule(s) left uninitialized: run velkran init -r to clone them\n",
                   paint("ℹ", console::cyan), nested);
  }
}

}  // namespace

Result<> init(const RunContext& ctx, const cli::Init& args) {
  fs::path target = ctx.root;
  if (args.url) {
    TRY_ASSIGN(target, clone_root(ctx, args, *args.url));
  } else {
    TRY(tree::refuse_index_locks(tree::root_index_locks(target)));
  }
  console::print("{}\n", paint(args.recursive ? "Initializing submodules (recursive)..."
                                              : "Initializing submodules (flat)...",
                               console::bold));
  if (!args.url) {
    // The update moves copies that already exist to what their parents
    // record: a detached copy's own commit is kept first.
    TRY_ASSIGN(const tree::SubmoduleTree existing, tree::discover(target, ctx.jobs));
    std::vector<tree::SubmoduleNode> moving;
    for (const auto& node : existing.nodes) {
      if (node.initialized && (args.recursive || node.depth == 1)) moving.push_back(node);
    }
    TRY(tree::keep_detached_commits(moving));
  }
  std::vector<std::string> refused;
  TRY(update_submodules(ctx, target, args.recursive, refused));
  if (refused.empty()) {
    console::print("{} Submodules initialized\n", paint("✔", console::green | console::bold));
  } else {
    console::print("{} Submodules initialized but for the skipped\n", paint("⚠", console::yellow | console::bold));
  }

  if (!args.recursive || args.dedupe) {
    TRY_ASSIGN(const tree::SubmoduleTree initialized, tree::discover(target, ctx.jobs));
    if (!args.recursive) report_left_out(initialized);
    if (args.dedupe) {
      TRY_ASSIGN(auto count, deinit_duplicates(initialized));
      if (count > 0) {
        console::print("  {} Deinit'd {} duplicate submodule(s) to save space\n", paint("✔", console::green), count);
      } else {
        console::print("  {} No duplicate submodules to deinit\n", paint("·", console::dim));
      }
    }
  }

  if (args.url) {
    console::print("\n  {}\n", paint(fmt::format("cd {}", platform::from_path(target)), console::cyan | console::bold));
  }
  return tree::skipped_unsafe(refused);
}

}  // namespace velkran::commands
