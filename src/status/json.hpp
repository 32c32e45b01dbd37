#pragma once
// The JSON form of `status`: one record per repository block, built from the
// same readings the text blocks are laid out from.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// The name of a kind in the documents ("modified", ..., "other").
std::string_view kind_name(ChangeKind kind);

// One change: {"path", "from" (rename/copy, else absent), "state"
// ("staged", "unstaged", "untracked"), "kind"}.
nlohmann::json change_json(const FileChange& change);

// One initialised repository: path from the root ("." for the root), depth,
// branch (null when detached), HEAD commit (null without one), ahead count,
// the commit its parent records when that differs (else null), subject, changes.
nlohmann::json repo_json(const RepoStatus& status, std::string_view head, std::string_view path,
                         unsigned depth);

// A submodule that is not initialised: the same fields, empty.
nlohmann::json uninitialized_json(std::string_view path, unsigned depth);

}  // namespace velkran::status
