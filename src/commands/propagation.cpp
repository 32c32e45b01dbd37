/*
 * Finds which copy of each repository in the submodule tree holds the changes to take, and
 * supplies the console lines and the parent staging step that go with it. In push, the entries
 * from `collect_changed_copies` are put in commit order, then each is announced, committed and
 * staged in its parent. The functions keep no state between calls; node indexes refer to
 * `tree.nodes`.
 */
#include "commands/propagation.hpp"

#include <algorithm>

#include "console.hpp"
#include "git/runner.hpp"
#include "git/url.hpp"
#include "text.hpp"
#include "tree/groups.hpp"

namespace velkran::commands {

namespace {

Error conflict_error(const tree::SubmoduleTree& tree, const std::string& key,
                     const std::vector<std::size_t>& members, std::string_view command) {
  auto canonical = tree::canonical_index(tree, key);
  std::vector<std::string> listed;
  for (std::size_t member : members) {
    listed.push_back(fmt::format("  · {}{}", tree.nodes[member].rel_path,
                                 canonical == member ? " (canonical)" : ""));
  }
  return make_error(
      "{} CONFLICT: different changes in duplicate copies of {}:\n{}\n\n"
      "Resolve manually: keep changes in the canonical (shallowest) copy,\n"
      "discard the others with `git checkout -- .` inside the duplicate,\n"
      "then run `velkran {}` again.",
      console::paint("✘", console::red | console::bold), git::display_url(key), text::join(listed, "\n"),
      command);
}

}  // namespace

// All or nothing: the first failed query or conflict drops the entries gathered so far, so a
// caller never acts on a partial list. The order is not a commit order; push sorts the result
// again.
Result<std::vector<ChangedEntry>> collect_changed_copies(const tree::SubmoduleTree& tree,
                                                         std::string_view command) {
  // A fixed order (by first member) keeps runs of the same tree repeatable.
  std::vector<const std::string*> keys;
  for (const auto& [key, members] : tree.url_groups) {
    // The sort below calls `front()`, which is undefined on an empty group.
    if (!members.empty()) keys.push_back(&key);
  }
  std::ranges::sort(keys, [&](const std::string* a, const std::string* b) {
    return tree.url_groups.at(*a).front() < tree.url_groups.at(*b).front();
  });

  std::vector<ChangedEntry> entries;
  for (const std::string* key : keys) {
    auto answer = tree::changed_copy(tree, *key);
    if (!answer) return std::unexpected(std::move(answer.error()));
    switch (answer->kind) {
      case tree::ChangedCopy::Kind::NoChange:
        break;
      case tree::ChangedCopy::Kind::Single:
        // `elsewhere` is passed on so that the caller can decide to warn, as push does with
        // `warn_non_canonical`.
        entries.push_back({*key, answer->index, answer->elsewhere});
        break;
      case tree::ChangedCopy::Kind::Conflicting:
        return std::unexpected(conflict_error(tree, *key, answer->members, command));
    }
  }
  return entries;
}

// Depth 1 gives no indent and depth 3 gives four spaces; depth 0 also gives none, as the loop
// starts at 1.
std::string indentation(unsigned depth) {
  std::string indent;
  for (unsigned level = 1; level < depth; ++level) indent += "  ";
  return indent;
}

void print_repo_line(const std::string& rel_path, unsigned depth, std::string_view suffix) {
  using namespace console;
  print("{}{} {}{}\n", indentation(depth), paint("→", cyan | bold), paint(rel_path, bold),
        suffix.empty() ? std::string() : paint(suffix, dim));
}

std::string_view canonical_suffix(const tree::SubmoduleTree& tree, std::size_t index) {
  return tree::is_duplicated(tree, index) && tree::is_canonical(tree, index) ? " (canonical)" : "";
}

void warn_non_canonical(const tree::SubmoduleTree& tree, std::size_t index) {
  using namespace console;
  const auto& node = tree.nodes[index];
  // Groups are looked up by normalized URL, not by the URL as the node holds it.
  auto canonical = tree::canonical_index(tree, tree::normalize_url(node.url));
  std::string canonical_path = canonical ? tree.nodes[*canonical].rel_path : "?";
  print("  {} Changes in non-canonical copy '{}' (canonical is '{}')\n",
        paint("⚠", yellow | bold), paint(node.rel_path, yellow), canonical_path);
}

// Call this after the commit in the submodule: `git add` records the submodule's current HEAD in
// the parent's index, so an earlier call would stage the old commit.
void stage_in_parent(const tree::SubmoduleNode& node, bool verbose) {
  // The parent may refuse (for example a path it does not track); the commit
  // in the submodule stands either way.
  (void)git::git_run(node.parent_dir, {"add", node.path}, verbose);
}

}  // namespace velkran::commands
