#include "status/read.hpp"

#include <charconv>
#include <utility>

#include "git/layout.hpp"
#include "git/reads.hpp"
#include "platform/path.hpp"

namespace velkran::status {

namespace fs = std::filesystem;

BranchLine parse_branch_line(std::string_view line) {
  BranchLine parsed;
  if (line.starts_with("## ")) line.remove_prefix(3);
  if (line.starts_with("HEAD (no branch)")) return parsed;
  if (line.starts_with("No commits yet on ")) {
    parsed.unborn = true;
    line.remove_prefix(18);
  } else if (line.starts_with("Initial commit on ")) {
    parsed.unborn = true;
    line.remove_prefix(18);
  }
  // Branch names hold neither ".." nor spaces, so either ends the name.
  std::size_t end = std::min(line.find("..."), line.find(' '));
  parsed.branch = std::string(line.substr(0, end));
  // "[ahead 1]", "[behind 2]" or "[ahead 1, behind 2]" after the upstream.
  std::size_t bracket = end == line.npos ? line.npos : line.find(" [", end);
  std::string_view counts = bracket == line.npos ? std::string_view() : line.substr(bracket + 1);
  auto count_after = [&](std::string_view word) -> std::uint32_t {
    std::size_t at = counts.find(word);
    if (at == counts.npos) return 0;
    std::string_view digits = counts.substr(at + word.size());
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && ptr != digits.data() ? value : 0;
  };
  parsed.ahead = count_after("[ahead ");
  parsed.behind = count_after("behind ");
  return parsed;
}

std::vector<std::string> entry_lines(std::string_view porcelain) {
  std::vector<std::string> lines;
  while (!porcelain.empty()) {
    std::size_t end = porcelain.find('\n');
    std::string_view line = porcelain.substr(0, end);
    porcelain.remove_prefix(end == porcelain.npos ? porcelain.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

std::string join_entries(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& line : entries) {
    text += line;
    text += '\n';
  }
  return text;
}

namespace {

// The "## ..." line of `status --porcelain --branch` output, and the entries after it.
std::pair<std::string_view, std::string_view> split_header(std::string_view text) {
  std::string_view header = text.substr(0, text.find('\n'));
  text.remove_prefix(header.size());
  if (text.starts_with('\n')) text.remove_prefix(1);
  if (header.ends_with('\r')) header.remove_suffix(1);
  return {header, text};
}

}  // namespace

Result<std::vector<std::string>> read_entries(const fs::path& dir) {
  TRY_ASSIGN(auto porcelain, git::porcelain_with_branch(dir));
  return entry_lines(split_header(porcelain).second);
}

Result<RepoReading> read_repo(const fs::path& dir, const git::UncheckedSubmodules& unchecked,
                              const git::HeadSummary* known) {
  TRY_ASSIGN(auto porcelain, git::porcelain_with_branch(dir, unchecked));
  return read_repo_from(dir, porcelain, known);
}

Result<RepoReading> read_repo_from(const fs::path& dir, std::string_view porcelain, const git::HeadSummary* known) {
  auto [header, text] = split_header(porcelain);

  RepoReading reading;
  BranchLine branch = parse_branch_line(header);
  reading.status.branch = branch.branch;
  reading.status.ahead = branch.ahead;
  reading.entries = entry_lines(text);
  reading.status.behind = branch.behind;
  reading.status.changes = parse_porcelain(text);
  std::optional<fs::path> gitdir = git::git_directory(dir);
  if (!gitdir) {
    if (auto asked = git::absolute_git_dir(dir)) gitdir = std::move(*asked);
  }
  if (gitdir) reading.status.operation = git::operation_in_progress(*gitdir);
  if (branch.unborn) return reading;

  Result<git::HeadSummary> summary = known != nullptr ? Result<git::HeadSummary>(*known) : git::head_summary(dir);
  if (!summary) return std::unexpected(std::move(summary.error()));
  reading.head = std::move(summary->commit);
  reading.status.short_hash = std::move(summary->short_hash);
  reading.status.date_author = std::move(summary->date_author);
  reading.status.subject = std::move(summary->subject);
  return reading;
}

}  // namespace velkran::status
