#include "tree/update.hpp"

#include <algorithm>
#include <vector>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "text.hpp"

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

}  // namespace

Result<UpdateCounts> update_submodules(const std::vector<SubmoduleNode>& nodes,
                                       const std::optional<std::string>& filter,
                                       const std::string& remote, const RunContext& ctx) {
  const bool verbose = ctx.verbose;
  UpdateCounts counts;
  const auto considered = [&](const SubmoduleNode& node) {
    return node.initialized && within(node.rel_path, filter);
  };
  const auto walk = static_cast<std::size_t>(std::ranges::count_if(nodes, considered));
  std::size_t visited = 0;
  for (const auto& node : nodes) {
    if (!considered(node)) continue;
    console::progress(++visited, walk, node.rel_path);

    // A failed query counts as a detached HEAD here.
    std::string branch = git::current_branch(node.dir).value_or(std::nullopt).value_or("");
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
      auto merged = git::fast_forward(node.dir, fmt::format("{}/{}", remote, branch), verbose);
      if (merged) {
        ++counts.pulled;
      } else {
        console::print("    {} merge failed (non-fatal): {}\n", paint("⚠", console::yellow),
                       git::first_line(merged.error().message));
        ++counts.skipped;
      }
      continue;
    }

    std::string expected = git::recorded_commit(node.parent_dir, node.path).value_or("");
    std::string head = git::head_commit(node.dir).value_or("");
    if (expected == head) {
      if (verbose) {
        console::print("  {} {} — detached, already at parent's pointer\n", paint("·", console::dim),
                       paint(node.rel_path, console::dim));
      }
      ++counts.skipped;
      continue;
    }
    // A detached commit that no branch holds and the pointer does not
    // contain is kept on a branch of its own before HEAD leaves it.
    if (!head.empty() && !expected.empty()) {
      auto kept = git::on_some_branch(node.dir, head);
      if (!kept) return std::unexpected(std::move(kept.error()));
      bool lost = !*kept;
      if (lost && git::has_commit(node.dir, expected)) {
        auto ahead = git::is_ancestor(node.dir, head, expected);
        if (!ahead) return std::unexpected(std::move(ahead.error()));
        lost = !*ahead;
      }
      if (lost) {
        auto saved = git::save_commit(node.dir, head, verbose);
        if (!saved) return std::unexpected(std::move(saved.error()));
        console::print("  {} {} — {} kept on branch {}\n", paint("⚠", console::yellow), node.rel_path,
                       git::short_commit(head), paint(*saved, console::bold));
      }
    }
    console::print("  {} {} → {} (parent pointer)\n", paint("↓", console::cyan), node.rel_path,
                   git::short_commit(expected));
    auto updated = git::submodule_update(node.parent_dir, {"--", node.path}, verbose);
    if (!updated) return std::unexpected(std::move(updated.error()));
    ++counts.synced_to_parent;
  }
  console::clear_progress();
  return counts;
}

}  // namespace velkran::tree
