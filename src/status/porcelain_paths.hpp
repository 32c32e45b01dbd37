#pragma once
// The paths in lines of `git status --porcelain`, as git quotes them.

#include <optional>
#include <string>
#include <string_view>

#include "status/format.hpp"

namespace velkran::status {

// A path as git's porcelain output shows it, with git's C-style quoting
// ("a b", "caf\303\251") undone; an unquoted path comes back unchanged.
std::string unquote_path(std::string_view shown);

// The file a change is about, and for a rename or copy the file it came from.
struct ChangePaths {
  std::string path;
  std::optional<std::string> from;
};

// Reads the path text of a change: "old -> new" for a rename or copy, each
// name unquoted.
ChangePaths change_paths(const FileChange& change);

// The path a porcelain line (its "XY " prefix included) is filed under in
// git's order: the new name of a rename or copy, unquoted; none for a line
// too short to hold one.
std::optional<std::string> entry_key(std::string_view line);

// Whether git prints `path` in a porcelain line as it stands (no quoting
// whatever its quoting settings): printable ASCII without space, quote or
// backslash.
bool printed_unquoted(std::string_view path);

}  // namespace velkran::status
