#include "status/json.hpp"

namespace velkran::status {

namespace {

// Reads one C-style quoted name starting at the opening quote of `text`;
// returns the name and how many bytes it took, or none when it never closes.
std::optional<std::pair<std::string, std::size_t>> read_quoted(std::string_view text) {
  std::string name;
  for (std::size_t at = 1; at < text.size(); ++at) {
    char c = text[at];
    if (c == '"') return std::pair{name, at + 1};
    if (c != '\\') {
      name += c;
      continue;
    }
    if (++at == text.size()) return std::nullopt;
    c = text[at];
    if (c >= '0' && c <= '7') {
      // Up to three octal digits: one byte of the name.
      unsigned value = 0;
      std::size_t digits = 0;
      while (digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7') {
        value = value * 8 + static_cast<unsigned>(text[at] - '0');
        ++at;
        ++digits;
      }
      --at;
      name += static_cast<char>(value & 0xFF);
      continue;
    }
    switch (c) {
      case 'a': name += '\a'; break;
      case 'b': name += '\b'; break;
      case 't': name += '\t'; break;
      case 'n': name += '\n'; break;
      case 'v': name += '\v'; break;
      case 'f': name += '\f'; break;
      case 'r': name += '\r'; break;
      default: name += c; break;  // \" and \\ .
    }
  }
  return std::nullopt;
}

}  // namespace

std::string unquote_path(std::string_view shown) {
  if (!shown.starts_with('"')) return std::string(shown);
  auto quoted = read_quoted(shown);
  if (!quoted || quoted->second != shown.size()) return std::string(shown);
  return quoted->first;
}

ChangePaths change_paths(const FileChange& change) {
  const std::string_view text = change.path;
  if (change.kind != ChangeKind::Renamed && change.kind != ChangeKind::Copied) {
    return {unquote_path(text), std::nullopt};
  }
  constexpr std::string_view arrow = " -> ";
  std::size_t split = text.npos;
  if (text.starts_with('"')) {
    // A quoted first name may itself hold the arrow; it ends at its closing quote.
    if (auto quoted = read_quoted(text); quoted && text.substr(quoted->second).starts_with(arrow)) {
      split = quoted->second;
    }
  } else {
    split = text.find(arrow);
  }
  if (split == text.npos) return {unquote_path(text), std::nullopt};
  return {unquote_path(text.substr(split + arrow.size())), unquote_path(text.substr(0, split))};
}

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

nlohmann::json change_json(const FileChange& change) {
  ChangePaths paths = change_paths(change);
  nlohmann::json entry = {{"path", paths.path}};
  if (paths.from) entry["from"] = *paths.from;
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
          {"recorded", status.parent_expected ? nlohmann::json(*status.parent_expected) : nlohmann::json(nullptr)},
          {"subject", text_or_null(status.subject)},
          {"changes", std::move(changes)}};
}

nlohmann::json uninitialized_json(std::string_view path, unsigned depth) {
  return {{"path", path},        {"depth", depth},       {"initialized", false}, {"branch", nullptr},
          {"head", nullptr},     {"ahead", 0},           {"recorded", nullptr},  {"subject", nullptr},
          {"changes", nlohmann::json::array()}};
}

}  // namespace velkran::status
