#include "git/exclude.hpp"

#include "git/runner.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

Result<std::optional<ExcludeFile>> exclude_file(const fs::path& dir) {
  // Outside a working copy git prints nothing on standard output.
  TRY_ASSIGN(auto answer, git_output_untrimmed(dir, {"rev-parse", "--show-prefix", "--git-path", "info/exclude"}));
  auto lines = text::lines(answer);
  if (lines.size() != 2 || lines[1].empty()) return std::nullopt;
  fs::path path = fs::path(std::u8string(lines[1].begin(), lines[1].end()));
  if (path.is_relative()) path = dir / path;
  return ExcludeFile{std::move(path), std::string(lines[0])};
}

Result<bool> is_tracked(const fs::path& dir, const std::string& name) {
  auto listed = git_output(dir, {"ls-files", "--", ":(literal)" + name});
  if (!listed) return std::unexpected(std::move(listed.error()));
  return !listed->empty();
}

std::string exclude_pattern(const std::string& prefix, const std::string& name) {
  std::string pattern = "/";
  for (char c : prefix + name) {
    if (c == '\\' || c == '*' || c == '?' || c == '[') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace velkran::git
