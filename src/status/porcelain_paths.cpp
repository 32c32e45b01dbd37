#include "status/porcelain_paths.hpp"

#include <cstddef>
#include <utility>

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

std::optional<std::string> entry_key(std::string_view line) {
  if (line.size() < 4) return std::nullopt;
  FileChange change;
  change.path = std::string(line.substr(3));
  const bool moved = line[0] == 'R' || line[0] == 'C' || line[1] == 'R' || line[1] == 'C';
  change.kind = moved ? ChangeKind::Renamed : ChangeKind::Modified;
  return change_paths(change).path;
}

bool printed_unquoted(std::string_view path) {
  if (path.empty()) return false;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace velkran::status
