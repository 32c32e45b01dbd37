#include "tree/publish.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "console.hpp"
#include "git/abbrev.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "text.hpp"
#include "tree/groups.hpp"

namespace velkran::tree {

namespace fs = std::filesystem;
using console::paint;

namespace {

// The gitlink commit `ref` of the repository at `dir` records at `path`; empty when none.
std::string recorded_at(const fs::path& dir, const std::string& ref, const std::string& path) {
  auto listing = git::git_capture(dir, {"ls-tree", "-z", ref, "--", path});
  if (!listing || !listing->success()) return {};
  // "160000 commit <id>\t<path>"
  const std::string entry = listing->out.substr(0, listing->out.find('\t'));
  auto fields = text::fields(entry);
  if (fields.size() < 3 || fields[0] != "160000") return {};
  return std::string(fields[2]);
}

// Whether a remote-tracking branch of `remote` in the clone at `dir` holds `commit`.
bool on_remote(const fs::path& dir, const std::string& remote, const std::string& commit) {
  auto found = git::git_capture(dir, {"for-each-ref", "--count=1", "--format=%(refname)", "--contains", commit,
                                      "refs/remotes/" + remote + "/"});
  return found && found->success() && !text::trim(found->out).empty();
}

}  // namespace

Result<> publish_recorded(const SubmoduleTree& tree, const fs::path& parent_dir, const std::string& parent_label,
                          const std::string& parent_ref, const std::string& remote,
                          std::vector<git::MergeRequestLink>& links) {
  for (std::size_t index = 0; index < tree.nodes.size(); ++index) {
    const SubmoduleNode& child = tree.nodes[index];
    if (child.parent_dir != parent_dir) continue;
    const std::string commit = recorded_at(parent_dir, parent_ref, child.path);
    if (commit.empty()) continue;

    // The cloned copies of the child's repository, the child first; a child
    // not cloned here (deinitialised, say) is answered for by its copies.
    std::vector<const SubmoduleNode*> copies;
    if (child.initialized) copies.push_back(&child);
    for (std::size_t other : other_copies(tree, index)) {
      if (tree.nodes[other].initialized) copies.push_back(&tree.nodes[other]);
    }
    if (copies.empty()) continue;
    if (std::ranges::any_of(copies, [&](const SubmoduleNode* copy) { return on_remote(copy->dir, remote, commit); })) {
      continue;
    }

    // Pushed from the child's own branch; from a copy's when the child is not cloned.
    const std::string short_id = git::short_commit(commit);
    const SubmoduleNode* holder = nullptr;
    std::string branch;
    for (const SubmoduleNode* copy : copies) {
      TRY_ASSIGN(const auto current, git::current_branch(copy->dir));
      if (current && git::is_ancestor(copy->dir, commit, "refs/heads/" + *current).value_or(false)) {
        holder = copy;
        branch = *current;
        break;
      }
      if (child.initialized) break;
    }
    if (holder == nullptr) {
      return fail("{} records {} at {}, which is on no branch of '{}': push that commit first (or put {} "
                  "on a branch holding it)",
                  parent_label, child.rel_path, short_id, remote, child.rel_path);
    }
    console::print("  {} {} [{}] (recorded by {})\n", paint("→", console::cyan | console::bold),
                   paint(holder->rel_path, console::bold), paint(branch, console::green),
                   text::visible(parent_label));
    if (auto pushed = git::push_one(holder->dir, remote, branch, false, links, holder->rel_path); !pushed) {
      return std::unexpected(pushed.error().wrap(fmt::format(
          "{} records {} at {}, which '{}' does not have, and pushing it failed", parent_label, child.rel_path,
          short_id, remote)));
    }
  }
  return {};
}

}  // namespace velkran::tree
