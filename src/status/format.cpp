#include "status/format.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "console.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::status {

namespace {

constexpr std::size_t kSubjectLimit = 72;

// What the head line says of an operation under way; empty for none.
std::string_view operation_text(git::Operation operation) {
  switch (operation) {
    case git::Operation::Merge: return "merge in progress";
    case git::Operation::Rebase: return "rebase in progress";
    case git::Operation::CherryPick: return "cherry-pick in progress";
    case git::Operation::Revert: return "revert in progress";
    case git::Operation::None: break;
  }
  return {};
}

void add_change(std::vector<FileChange>& out, const std::string& path, bool staged, bool untracked,
                ChangeKind kind) {
  out.push_back(FileChange{path, staged, untracked, kind, {}});
}

}  // namespace

ChangeKind change_kind(char letter) {
  switch (letter) {
    case 'M': return ChangeKind::Modified;
    case 'A': return ChangeKind::Added;
    case 'D': return ChangeKind::Deleted;
    case 'R': return ChangeKind::Renamed;
    case 'C': return ChangeKind::Copied;
    default: return ChangeKind::Other;
  }
}

std::string_view kind_letter(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Modified: return "M";
    case ChangeKind::Added: return "A";
    case ChangeKind::Deleted: return "D";
    case ChangeKind::Renamed: return "R";
    case ChangeKind::Copied: return "C";
    case ChangeKind::Other: break;
  }
  return "~";
}

bool is_unmerged(char x, char y) {
  return x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D');
}

std::vector<FileChange> parse_porcelain(std::string_view porcelain) {
  std::vector<FileChange> changes;
  for (std::string_view line : text::lines(porcelain)) {
    if (line.size() < 4) continue;
    char x = line[0];
    char y = line[1];
    std::string path(text::trim_start(line.substr(2)));
    if (x == '?' && y == '?') {
      add_change(changes, path, false, true, ChangeKind::Other);
      continue;
    }
    if (is_unmerged(x, y)) {
      changes.push_back(FileChange{path, false, false, ChangeKind::Other, std::string{x, y}});
      continue;
    }
    if (x != ' ' && x != '?') add_change(changes, path, true, false, change_kind(x));
    if (y != ' ' && y != '?') add_change(changes, path, false, false, change_kind(y));
  }
  return changes;
}

ChangeCounts count_changes(const std::vector<FileChange>& changes) {
  ChangeCounts counts;
  for (const FileChange& change : changes) {
    if (!change.conflict.empty()) {
      ++counts.conflicts;
    } else if (change.staged) {
      ++counts.staged;
    } else if (change.untracked) {
      ++counts.untracked;
    } else {
      ++counts.unstaged;
    }
  }
  return counts;
}

std::string counts_text(const ChangeCounts& counts) {
  std::vector<std::string> parts;
  if (counts.conflicts != 0) parts.push_back(fmt::format("{}!", counts.conflicts));
  if (counts.staged != 0) parts.push_back(fmt::format("{}S", counts.staged));
  if (counts.unstaged != 0) parts.push_back(fmt::format("{}U", counts.unstaged));
  if (counts.untracked != 0) parts.push_back(fmt::format("{}?", counts.untracked));
  return text::join(parts, " ");
}

std::string tree_prefix(unsigned depth) {
  if (depth == 0) return {};
  std::string prefix;
  for (unsigned i = 1; i < depth; ++i) prefix += "│ ";
  return prefix + "├─";
}

std::string shorten_subject(std::string_view subject) {
  if (subject.size() <= kSubjectLimit) return std::string(subject);
  return std::string(text::cut_at_char_boundary(subject, kSubjectLimit - 1)) + "…";
}

std::vector<std::size_t> display_order(const std::vector<tree::SubmoduleNode>& nodes) {
  // Each node's submodules, by the directory they are checked out below.
  std::map<std::string, std::vector<std::size_t>> below;
  std::set<std::string> dirs;
  for (const tree::SubmoduleNode& node : nodes) dirs.insert(node.dir.generic_string());
  std::vector<std::size_t> tops;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string parent = nodes[i].parent_dir.generic_string();
    if (dirs.contains(parent)) {
      below[parent].push_back(i);
    } else {
      tops.push_back(i);
    }
  }
  auto by_path = [&](std::vector<std::size_t>& level) {
    // std::string compares bytes as unsigned char, as the order requires.
    std::stable_sort(level.begin(), level.end(), [&](std::size_t a, std::size_t b) {
      return std::string_view(nodes[a].rel_path) < std::string_view(nodes[b].rel_path);
    });
  };
  std::vector<std::size_t> order;
  order.reserve(nodes.size());
  // Depth first without recursion: a stack of levels still to finish.
  std::vector<std::pair<std::vector<std::size_t>, std::size_t>> stack;
  by_path(tops);
  stack.emplace_back(std::move(tops), 0);
  while (!stack.empty()) {
    auto& [level, next] = stack.back();
    if (next == level.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t index = level[next++];
    order.push_back(index);
    if (auto children = below.find(nodes[index].dir.generic_string()); children != below.end()) {
      std::vector<std::size_t> inner = std::move(children->second);
      below.erase(children);
      by_path(inner);
      stack.emplace_back(std::move(inner), 0);
    }
  }
  return order;
}

std::string normalize_filter(std::string_view typed) {
  // Submodule paths are kept as git writes them; on Windows one may be typed with "\".
  std::string text(typed);
  std::ranges::replace_if(text, platform::is_separator, '/');
  std::string_view filter = text;
  while (filter.starts_with("./")) filter.remove_prefix(2);
  while (filter.ends_with('/')) filter.remove_suffix(1);
  return std::string(filter);
}

bool filter_matches(std::string_view rel_path, std::string_view filter) {
  if (rel_path == filter) return true;
  return rel_path.size() > filter.size() && rel_path.starts_with(filter) && rel_path[filter.size()] == '/';
}

std::string render_repo(const RepoStatus& status, std::string_view label, unsigned depth) {
  using namespace console;
  const std::string prefix = tree_prefix(depth);
  const ChangeCounts counts = count_changes(status.changes);

  std::string marker = status.changes.empty() ? paint("✔", green) : paint("✦", red | bold);
  std::string name = paint(label, bold);
  std::string branch = status.branch.empty() ? paint("DETACHED", yellow | bold) : paint(status.branch, green | bold);
  if (status.behind != 0) branch += fmt::format(" {}", paint(fmt::format("↓{}", status.behind), yellow | bold));
  std::string hash = paint(status.short_hash, dim);
  std::string count_piece = counts_text(counts);
  std::string ahead = status.ahead != 0 ? fmt::format(" {}", paint(fmt::format("↑{}", status.ahead), yellow | bold)) : "";
  std::string parent;
  if (status.parent_expected) {
    parent = fmt::format(" {} parent expects {}", paint("⇡", yellow),
                         paint(std::string(text::cut_at_char_boundary(*status.parent_expected, 10)), yellow));
  }

  if (std::string_view doing = operation_text(status.operation); !doing.empty()) {
    parent += fmt::format(" {} {}", paint("⚠", yellow), paint(doing, yellow | bold));
  }

  std::string out;
  if (!count_piece.empty()) {
    out += fmt::format("{}{}  {} [{}] {} {}{}{}\n", prefix, marker, name, branch, hash, count_piece, ahead, parent);
  } else {
    out += fmt::format("{}{}  {} [{}] {}{}{}\n", prefix, marker, name, branch, hash, ahead, parent);
  }
  out += fmt::format("{}   {} {}\n", prefix, paint(status.date_author, dim),
                     text::visible(shorten_subject(status.subject)));

  auto section = [&](std::size_t count, const std::string& title, auto selected, auto line) {
    if (count == 0) return;
    out += fmt::format("{}   {} ({})\n", prefix, title, count);
    for (const FileChange& change : status.changes) {
      if (selected(change)) out += fmt::format("{}     {}\n", prefix, line(change));
    }
  };
  section(
      counts.conflicts, paint("conflicts:", red | bold), [](const FileChange& c) { return !c.conflict.empty(); },
      [](const FileChange& c) { return fmt::format("{} {}", paint(c.conflict, red | bold), c.path); });
  section(
      counts.staged, paint("staged:", green), [](const FileChange& c) { return c.staged; },
      [](const FileChange& c) { return fmt::format("{} {}", paint(kind_letter(c.kind), green), text::visible(c.path)); });
  section(
      counts.unstaged, paint("unstaged:", red),
      [](const FileChange& c) { return !c.staged && !c.untracked && c.conflict.empty(); },
      [](const FileChange& c) { return fmt::format("{} {}", paint(kind_letter(c.kind), red), text::visible(c.path)); });
  section(
      counts.untracked, paint("untracked:", dim), [](const FileChange& c) { return c.untracked; },
      [](const FileChange& c) { return fmt::format("{} {}", paint("?", dim), paint(c.path, dim)); });
  return out;
}

std::string render_uninitialized(std::string_view rel_path, unsigned depth) {
  using namespace console;
  return fmt::format("{}{}  {} [{}]\n", tree_prefix(depth), paint("·", dim), paint(rel_path, bold),
                     paint("not initialized", yellow));
}

std::string render_summary(std::size_t shown, std::size_t not_initialized, std::size_t duplicate_members,
                           std::size_t duplicate_groups) {
  using namespace console;
  std::string line = fmt::format("{} {} submodules", paint("ℹ", cyan), shown);
  if (not_initialized != 0) line += fmt::format(" ({} not initialized)", not_initialized);
  if (duplicate_groups != 0) line += fmt::format(", {} duplicates in {} groups", duplicate_members, duplicate_groups);
  return line + "\n";
}

}  // namespace velkran::status
