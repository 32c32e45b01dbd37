#pragma once
// The JSON form of `status`: one record per repository block, built from the
// same readings the text blocks are laid out from.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "status/format.hpp"
#include "status/porcelain_paths.hpp"

namespace velkran::status {

// The name of a kind in the documents ("modified", ..., "other").
std::string_view kind_name(ChangeKind kind);

// The name of an unmerged file's two status letters ("both_modified", ...; "other").
std::string_view conflict_name(std::string_view letters);

// The name of an operation under way ("merge", "rebase", "cherry-pick", "revert"); empty for none.
std::string_view operation_name(git::Operation operation);

// One change: {"path", "from" (rename/copy, else absent), "state"
// ("conflict", "staged", "unstaged", "untracked"), "kind" (for a conflict
// its conflict_name)}.
nlohmann::json change_json(const FileChange& change);

// One initialised repository: path from the root ("." for the root), depth,
// branch (null when detached), HEAD commit (null without one), ahead and
// behind counts, the operation under way (null for none),
// the commit its parent records when that differs (else null), subject, changes.
nlohmann::json repo_json(const RepoStatus& status, std::string_view head, std::string_view path,
                         unsigned depth);

// A submodule that is not initialised: the same fields, empty.
nlohmann::json uninitialized_json(std::string_view path, unsigned depth);

}  // namespace velkran::status
