#include "tree/update.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/reads.hpp"
#include "git/runner.hpp"
#include "git/url.hpp"
#include "parallel/pool.hpp"
#include "platform/path.hpp"
#include "text.hpp"
#include "tree/align.hpp"

namespace velkran::tree {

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


// The network half of one submodule's update: its branch, and whether the
// remote's copy of that branch could be fetched.
struct Fetched {
  std::string branch;  // empty: detached (or the query failed)
  bool fetched = false;
  bool refused = false;  // the remote's URL is not safe: not fetched
};

// Whether every URL `remote` has in the settings of `node` is one git may be
// handed (warned about otherwise); a query that fails counts as unsafe.
bool remote_is_safe(const SubmoduleNode& node, const std::string& remote) {
  auto configured = git::configured_urls(node.dir);
  if (!configured) return false;
  const std::string key = "remote." + remote + ".url";
  for (const git::ConfigEntry& entry : *configured) {
    if (entry.key == key && !git::is_safe_url(entry.value)) {
      warn_unsafe_url(node.name, entry.value);
      return false;
    }
  }
  return true;
}

// Reads the branch of `node` and fetches it; changes nothing but the
// remote-tracking branch, so it may run beside the other submodules.
Fetched fetch_branch(const SubmoduleNode& node, const std::string& remote) {
  Fetched result;
  // A failed query counts as a detached HEAD here.
  result.branch = git::current_branch(node.dir).value_or(std::nullopt).value_or("");
  if (result.branch.empty()) return result;
  // Discovery read the origin's URL; another remote's is read here.
  if (remote != "origin" && !remote_is_safe(node, remote)) {
    result.refused = true;
    return result;
  }
  result.fetched = git::git_succeeds(node.dir, {"fetch", "--no-recurse-submodules", "--", remote, result.branch});
  return result;
}

// The local half: fast-forwards a fetched branch, or moves a detached copy to
// its parent's pointer. Runs in discovery order, after every node before it,
// so a parent has always been moved before its submodules read its pointer.
Result<> update_one(const SubmoduleNode& node, const Fetched& fetched, const std::string& remote, UpdateCounts& counts) {
  const std::string& branch = fetched.branch;
  if (fetched.refused) {
    ++counts.skipped;
    counts.refused.push_back(node.rel_path);
    return {};
  }
  if (!branch.empty()) {
    if (!fetched.fetched) {
      if (console::verbose()) {
        console::print("  {} {} [{}] — branch not on remote, skipping\n", paint("·", console::dim),
                       paint(node.rel_path, console::dim), paint(branch, console::dim));
      }
      ++counts.skipped;
      return {};
    }
    console::print("  {} {} [{}]\n", paint("↓", console::cyan), text::visible(node.rel_path),
                   text::visible(branch));
    auto merged = git::fast_forward(node.dir, fmt::format("{}/{}", remote, branch));
    if (merged) {
      ++counts.pulled;
    } else {
      console::print("    {} merge failed (non-fatal): {}\n", paint("⚠", console::yellow),
                     text::visible(git::first_line(merged.error().message)));
      ++counts.skipped;
      counts.not_updated.push_back(node.rel_path);
    }
    return {};
  }

  std::string expected = git::recorded_commit(node.parent_dir, node.path).value_or("");
  std::string head = git::head_commit(node.dir).value_or("");
  if (expected == head) {
    if (console::verbose()) {
      console::print("  {} {} — detached, already at parent's pointer\n", paint("·", console::dim),
                     paint(node.rel_path, console::dim));
    }
    ++counts.skipped;
    return {};
  }
  // A detached commit that no branch holds and the pointer does not
  // contain is kept on a branch of its own before HEAD leaves it.
  if (!head.empty()) TRY(keep_detached_commit(node.dir, node.rel_path, expected));
  console::print("  {} {} → {} (parent pointer)\n", paint("↓", console::cyan), text::visible(node.rel_path),
                 git::short_commit(expected));
  TRY(git::submodule_update(node.parent_dir, {"--", node.path}));
  ++counts.synced_to_parent;
  return {};
}

// update_paths at `depth` (1 for the root's submodules).
Result<> update_level(const fs::path& dir, const std::string& prefix, const std::vector<std::string>& paths,
                      const git::Args& options, bool recursive, std::vector<std::string>& refused,
                      unsigned depth) {
  if (paths.empty() || depth > MAX_DEPTH) return {};
  git::Args args = options;
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  Result<> outcome = git::submodule_update(dir, args);
  if (!recursive) return outcome;
  for (const std::string& path : paths) {
    const fs::path child = dir / platform::to_path(path);
    std::error_code ec;
    if (!fs::exists(child / ".git", ec) || !fs::exists(child / ".gitmodules", ec)) continue;
    const std::string rel_path = prefix.empty() ? path : prefix + "/" + path;
    auto below = updatable_paths(child, rel_path, refused);
    Result<> done = below ? update_level(child, rel_path, *below, options, true, refused, depth + 1)
                          : Result<>(std::unexpected(std::move(below.error())));
    if (!done && outcome) outcome = std::move(done);
  }
  return outcome;
}

}  // namespace

Result<UpdateCounts> update_submodules(const std::vector<SubmoduleNode>& nodes,
                                       const std::optional<std::string>& filter,
                                       const std::string& remote, const RunContext& ctx) {
  std::vector<const SubmoduleNode*> considered;
  for (const auto& node : nodes) {
    if (node.initialized && within(node.rel_path, filter)) considered.push_back(&node);
  }
  // The fetches run up to -j at once; the fast-forwards and moves follow in
  // discovery order as each fetch and all before it are done, so the first
  // failure ends the walk before any later submodule is changed.
  UpdateCounts counts;
  std::optional<Error> failure;
  parallel::ordered(
      considered.size(), ctx.jobs,
      [&](std::size_t i) { return fetch_branch(*considered[i], remote); },
      [&](std::size_t i, Fetched fetched) {
        console::progress(i + 1, considered.size(), considered[i]->rel_path);
        auto done = update_one(*considered[i], fetched, remote, counts);
        if (!done) {
          failure = std::move(done.error());
          return false;
        }
        return true;
      });
  console::clear_progress();
  if (failure) return std::unexpected(std::move(*failure));
  return counts;
}

Result<> update_paths(const fs::path& dir, const std::string& prefix, const std::vector<std::string>& paths,
                      const git::Args& options, bool recursive, std::vector<std::string>& refused) {
  return update_level(dir, prefix, paths, options, recursive, refused, prefix.empty() ? 1 : 2);
}

Result<> sync_urls(const std::vector<SubmoduleNode>& nodes, const std::optional<std::string>& filter) {
  // The parents in the order their first submodule comes, each with its submodules' paths.
  std::vector<std::pair<fs::path, std::vector<std::string>>> parents;
  for (const SubmoduleNode& node : nodes) {
    if (!within(node.rel_path, filter)) continue;
    auto parent = std::ranges::find_if(parents, [&](const auto& entry) { return entry.first == node.parent_dir; });
    if (parent == parents.end()) parent = parents.insert(parents.end(), {node.parent_dir, {}});
    parent->second.push_back(node.path);
  }
  for (const auto& [parent, paths] : parents) TRY(git::submodule_sync(parent, paths));
  return {};
}

}  // namespace velkran::tree
