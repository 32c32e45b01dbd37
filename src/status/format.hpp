#pragma once
// The pure half of `status`: reading porcelain output, cutting subjects,
// ordering and filtering nodes, and laying out one repository's block.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/layout.hpp"
#include "tree/tree.hpp"

namespace velkran::status {

// What one status letter of a porcelain line says happened to a file.
enum class ChangeKind { Modified, Added, Deleted, Renamed, Copied, Other };

// One entry of `git status --porcelain`.
struct FileChange {
  std::string path;         // the line from its third byte on, leading white space removed
  bool staged = false;      // describes the index column
  bool untracked = false;   // an untracked file
  ChangeKind kind = ChangeKind::Other;
  std::string conflict;     // git's two letters for an unmerged file ("UU", "AA", ...); empty otherwise
};

// How many entries are in conflict, staged, unstaged and untracked.
struct ChangeCounts {
  std::size_t conflicts = 0;
  std::size_t staged = 0;
  std::size_t unstaged = 0;
  std::size_t untracked = 0;
};

// Everything the head, commit and file lines of one repository show.
struct RepoStatus {
  std::string branch;                        // empty: detached
  std::string short_hash;
  std::string date_author;
  std::string subject;                       // as git gives it, not yet cut
  std::vector<FileChange> changes;           // porcelain order
  std::uint32_t ahead = 0;                   // commits in @{u}..HEAD
  std::optional<std::string> parent_expected;  // commit the parent records, when it differs
  std::uint32_t behind = 0;                  // commits in HEAD..@{u}
  git::Operation operation = git::Operation::None;  // what git stopped in the middle of
};

// The kind for a porcelain status letter (anything unknown is Other).
ChangeKind change_kind(char letter);

// The letter printed for a kind ("~" for Other).
std::string_view kind_letter(ChangeKind kind);

// Whether a porcelain entry's two status letters mark an unmerged file.
bool is_unmerged(char x, char y);

// Parses porcelain v1 text (leading spaces of the first line intact) into
// entries; an unmerged file is one conflict entry.
std::vector<FileChange> parse_porcelain(std::string_view porcelain);

// Counts conflict, staged, unstaged and untracked entries.
ChangeCounts count_changes(const std::vector<FileChange>& changes);

// "1! 2S 1U 3?" style text (conflicts, staged, unstaged, untracked),
// leaving out zero counts; empty when all are zero.
std::string counts_text(const ChangeCounts& counts);

// The drawing prefix for a tree depth: "" at 0, else "│ " × (depth−1) + "├─".
std::string tree_prefix(unsigned depth);

// The subject as shown: more than 72 bytes become at most 71 bytes, cut on a
// character boundary, followed by "…".
std::string shorten_subject(std::string_view subject);

// Node indices in tree order: each submodule right after its parent,
// siblings by path byte by byte (stable).
std::vector<std::size_t> display_order(const std::vector<tree::SubmoduleNode>& nodes);

// A user's submodule filter in git's form ("/" for each separator, so also
// for "\" on Windows) with leading "./" and trailing "/" removed (repeatedly).
std::string normalize_filter(std::string_view typed);

// Whether `rel_path` is the filtered submodule or lies below it.
bool filter_matches(std::string_view rel_path, std::string_view filter);

// The lines of one repository's block, each ending with a line end.
std::string render_repo(const RepoStatus& status, std::string_view label, unsigned depth);

// The line of a submodule that is not initialised.
std::string render_uninitialized(std::string_view rel_path, unsigned depth);

// The closing summary line; `not_initialized` and the duplicate figures are
// left out when zero.
std::string render_summary(std::size_t shown, std::size_t not_initialized, std::size_t duplicate_members,
                           std::size_t duplicate_groups);

}  // namespace velkran::status
