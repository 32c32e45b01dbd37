/*
 * Finds the repositories that have local changes, puts them in an order for committing, and
 * formats the lines shown for them. Every copy group is asked for the one copy that stands for its
 * changes, and the answers become entries whose indexes point into the tree's nodes; the ordering
 * step then rearranges that list in place. Groups and depths come from the tree, so its copies
 * must be indexed first and its nodes must keep their positions while the entries are in use.
 */
#include "tree/changes.hpp"

#include <algorithm>

#include "console.hpp"
#include "git/url.hpp"
#include "text.hpp"
#include "tree/groups.hpp"

namespace velkran::tree {

namespace {

Error conflict_error(const SubmoduleTree& tree, const CopyGroup& group, const std::vector<std::size_t>& members,
                     std::string_view command) {
  std::vector<std::string> listed;
  for (std::size_t member : members) {
    listed.push_back(fmt::format("  · {}{}", tree.nodes[member].rel_path,
                                 group.canonical == member ? " (canonical)" : ""));
  }
  return make_error(
      "{} CONFLICT: different changes in duplicate copies of {}:\n{}\n\n"
      "Resolve manually: keep changes in the canonical (shallowest) copy,\n"
      "discard the others with `git checkout -- .` inside the duplicate,\n"
      "then run `velkran {}` again.",
      "✘", git::display_url(group.key), text::join(listed, "\n"),
      command);
}

}  // namespace

Result<std::vector<ChangedEntry>> collect_changed_copies(const SubmoduleTree& tree, std::string_view command) {
  // Groups come in a fixed order (by first member): runs of the same tree repeat.
  std::vector<ChangedEntry> entries;
  for (const CopyGroup& group : tree.groups) {
    TRY_ASSIGN(auto answer, changed_copy(tree, group));
    switch (answer.kind) {
      case tree::ChangedCopy::Kind::NoChange:
        break;
      case tree::ChangedCopy::Kind::Single:
        entries.push_back({group.key, answer.index, answer.elsewhere});
        break;
      case tree::ChangedCopy::Kind::Conflicting:
        // The first conflicting group ends the collection: entries found so far are dropped and
        // later groups are not asked.
        return std::unexpected(conflict_error(tree, group, answer.members, command));
    }
  }
  return entries;
}

void order_for_commit(const SubmoduleTree& tree, std::vector<ChangedEntry>& entries) {
  // A repository counts as deep as its deepest copy, not as the copy to commit: one committed at
  // depth 1 with another copy at depth 3 sorts before one found only at depth 2.
  auto group_depth = [&](const ChangedEntry& entry) {
    unsigned deepest = tree.nodes[entry.index].depth;
    if (const CopyGroup* group = find_group(tree, entry.key)) {
      for (std::size_t member : group->members) deepest = std::max(deepest, tree.nodes[member].depth);
    }
    return deepest;
  };
  std::ranges::stable_sort(entries, [&](const ChangedEntry& a, const ChangedEntry& b) {
    unsigned ga = group_depth(a), gb = group_depth(b);
    if (ga != gb) return ga > gb;
    return tree.nodes[a.index].depth > tree.nodes[b.index].depth;
  });

  // Whether entry `inner` has a copy inside the repository of entry `outer`.
  auto inside = [&](const ChangedEntry& inner, const ChangedEntry& outer) {
    // The slash keeps sibling names apart: for the outer path `app`, `app/lib` matches and
    // `app2/lib` does not. Only the outer entry's copy to commit counts, but any copy of the inner
    // one.
    const std::string prefix = tree.nodes[outer.index].rel_path + "/";
    const CopyGroup* group = find_group(tree, inner.key);
    if (!group) return tree.nodes[inner.index].rel_path.starts_with(prefix);
    return std::ranges::any_of(group->members,
                               [&](std::size_t member) { return tree.nodes[member].rel_path.starts_with(prefix); });
  };
  std::vector<ChangedEntry> ordered;
  std::vector<bool> placed(entries.size(), false);
  // Each round places the first entry in sorted order that has no unplaced entry inside it. With
  // `app` sorted before `lib` and a copy at `app/lib`, the first round skips `app` and places
  // `lib`, the second places `app`.
  while (ordered.size() < entries.size()) {
    std::size_t next = entries.size();
    for (std::size_t i = 0; i < entries.size() && next == entries.size(); ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (std::size_t j = 0; j < entries.size() && ready; ++j) {
        if (j != i && !placed[j] && inside(entries[j], entries[i])) ready = false;
      }
      if (ready) next = i;
    }
    // A circle of copies inside each other: the first left goes next.
    if (next == entries.size()) next = static_cast<std::size_t>(std::ranges::find(placed, false) - placed.begin());
    placed[next] = true;
    ordered.push_back(entries[next]);
  }
  entries = std::move(ordered);
}

std::string indentation(unsigned depth) {
  std::string indent;
  // Depths 0 and 1 give no indent; depth 3 gives four spaces.
  for (unsigned level = 1; level < depth; ++level) indent += "  ";
  return indent;
}

void print_repo_line(const std::string& rel_path, unsigned depth, std::string_view suffix) {
  using namespace console;
  print("{}{} {}{}\n", indentation(depth), paint("→", cyan | bold), paint(rel_path, bold),
        suffix.empty() ? std::string() : paint(suffix, dim));
}

std::string_view canonical_suffix(const SubmoduleTree& tree, std::size_t index) {
  // A repository with one copy is canonical in its own group too, so the duplicate test keeps the
  // mark off it.
  return is_duplicated(tree, index) && is_canonical(tree, index) ? " (canonical)" : "";
}

void warn_non_canonical(const SubmoduleTree& tree, std::size_t index) {
  using namespace console;
  const auto& node = tree.nodes[index];
  const CopyGroup* group = group_of(tree, index);
  std::string canonical_path = group ? tree.nodes[group->canonical].rel_path : "?";
  print("  {} Changes in non-canonical copy '{}' (canonical is '{}')\n",
        paint("⚠", yellow | bold), paint(node.rel_path, yellow), text::visible(canonical_path));
}

}  // namespace velkran::tree
