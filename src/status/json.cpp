#include "status/json.hpp"

namespace velkran::status {

std::string_view kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Modified: return "modified";
    case ChangeKind::Added: return "added";
    case ChangeKind::Deleted: return "deleted";
    case ChangeKind::Renamed: return "renamed";
    case ChangeKind::Copied: return "copied";
    case ChangeKind::Other: break;
  }
  return "other";
}

std::string_view conflict_name(std::string_view letters) {
  if (letters == "UU") return "both_modified";
  if (letters == "AA") return "both_added";
  if (letters == "DD") return "both_deleted";
  if (letters == "AU") return "added_by_us";
  if (letters == "UA") return "added_by_them";
  if (letters == "DU") return "deleted_by_us";
  if (letters == "UD") return "deleted_by_them";
  return "other";
}

std::string_view operation_name(git::Operation operation) {
  switch (operation) {
    case git::Operation::Merge: return "merge";
    case git::Operation::Rebase: return "rebase";
    case git::Operation::CherryPick: return "cherry-pick";
    case git::Operation::Revert: return "revert";
    case git::Operation::None: break;
  }
  return {};
}

nlohmann::json change_json(const FileChange& change) {
  ChangePaths paths = change_paths(change);
  nlohmann::json entry = {{"path", paths.path}};
  if (paths.from) entry["from"] = *paths.from;
  if (!change.conflict.empty()) {
    entry["state"] = "conflict";
    entry["kind"] = conflict_name(change.conflict);
    return entry;
  }
  entry["state"] = change.untracked ? "untracked" : change.staged ? "staged" : "unstaged";
  entry["kind"] = kind_name(change.kind);
  return entry;
}

nlohmann::json repo_json(const RepoStatus& status, std::string_view head, std::string_view path,
                         unsigned depth) {
  nlohmann::json changes = nlohmann::json::array();
  for (const FileChange& change : status.changes) changes.push_back(change_json(change));
  auto text_or_null = [](std::string_view text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
  };
  return {{"path", path},
          {"depth", depth},
          {"initialized", true},
          {"branch", text_or_null(status.branch)},
          {"head", text_or_null(head)},
          {"ahead", status.ahead},
          {"behind", status.behind},
          {"operation", status.operation == git::Operation::None ? nlohmann::json(nullptr)
                                                                  : nlohmann::json(operation_name(status.operation))},
          {"recorded", status.parent_expected ? nlohmann::json(*status.parent_expected) : nlohmann::json(nullptr)},
          {"subject", text_or_null(status.subject)},
          {"changes", std::move(changes)}};
}

nlohmann::json uninitialized_json(std::string_view path, unsigned depth) {
  return {{"path", path},        {"depth", depth},       {"initialized", false}, {"branch", nullptr},
          {"head", nullptr},     {"ahead", 0},           {"behind", 0},          {"operation", nullptr},
          {"recorded", nullptr}, {"subject", nullptr},
          {"changes", nlohmann::json::array()}};
}

}  // namespace velkran::status
