#include "git/reads.hpp"

#include "git/runner.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

namespace {

// Above this many bytes of path arguments a listing is read whole instead,
// keeping well inside the shortest command-line limit (Windows, 32 KiB).
constexpr std::size_t kPathArgumentBudget = 16 * 1024;

std::size_t total_size(const std::vector<std::string>& paths) {
  std::size_t size = 0;
  for (const std::string& path : paths) size += path.size() + 1;
  return size;
}

// Appends "--" and `paths` when they fit on a command line; true when added.
bool add_paths(Args& args, const std::vector<std::string>& paths) {
  if (total_size(paths) > kPathArgumentBudget) return false;
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return true;
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// git's exit error with what it said on standard error as the cause.
Error failure(const fs::path& dir, const Args& args, const process::Outcome& outcome) {
  Error error = exit_error(dir, args, outcome.exit_code, outcome.signal);
  std::string_view detail = text::trim(outcome.err);
  if (!detail.empty()) error = make_error("{}", text::from_utf8_lossy(detail)).wrap(error.message);
  return error;
}

}  // namespace

Result<std::string> git_listing(const fs::path& dir, const std::vector<std::string>& args) {
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->success()) return std::unexpected(failure(dir, args, *outcome));
  return text::from_utf8_lossy(outcome->out);
}

namespace {

// The NUL-terminated records of a -z listing (the last one may lack its NUL).
std::vector<std::string_view> nul_records(std::string_view listing) {
  std::vector<std::string_view> records;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == listing.npos) end = listing.size();
    records.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return records;
}

}  // namespace

std::vector<ConfigEntry> parse_config_z(std::string_view listing) {
  std::vector<ConfigEntry> entries;
  for (std::string_view record : nul_records(listing)) {
    if (record.empty()) continue;
    std::size_t line_end = record.find('\n');
    if (line_end == record.npos) {
      entries.push_back({std::string(record), {}});
    } else {
      entries.push_back({std::string(record.substr(0, line_end)), std::string(record.substr(line_end + 1))});
    }
  }
  return entries;
}

Result<std::vector<ConfigEntry>> config_file_entries(const fs::path& dir, const std::string& file) {
  auto listing = git_listing(dir, {"config", "-z", "--file", file, "--list"});
  if (!listing) return std::unexpected(std::move(listing.error()));
  return parse_config_z(*listing);
}

std::vector<IndexEntry> parse_stage_z(std::string_view listing, bool tree) {
  // ls-files -s: "<mode> <object> <stage>\t<path>"; ls-tree: "<mode> <type> <object>\t<path>".
  std::vector<IndexEntry> entries;
  for (std::string_view record : nul_records(listing)) {
    std::size_t tab = record.find('\t');
    if (tab == record.npos) continue;
    auto fields = text::fields(record.substr(0, tab));
    if (fields.size() != 3) continue;
    entries.push_back({std::string(fields[0]), std::string(tree ? fields[2] : fields[1]),
                       std::string(record.substr(tab + 1))});
  }
  return entries;
}

Result<std::vector<IndexEntry>> index_gitlinks(const fs::path& dir, const std::vector<std::string>& paths) {
  Args args = {"--literal-pathspecs", "ls-files", "--stage", "-z"};
  add_paths(args, paths);
  auto listing = git_listing(dir, args);
  if (!listing) return std::unexpected(std::move(listing.error()));
  std::vector<IndexEntry> links;
  for (IndexEntry& entry : parse_stage_z(*listing)) {
    if (entry.mode == "160000") links.push_back(std::move(entry));
  }
  return links;
}

Result<std::map<std::string, std::string>> head_entries(const fs::path& dir, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> entries;
  Args args = {"--literal-pathspecs", "ls-tree", "-z", "HEAD"};
  if (!add_paths(args, paths)) args = {"ls-tree", "-r", "-z", "HEAD"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // Without any commit there is no HEAD tree to list: nothing is recorded.
  if (!outcome->success()) {
    if (!git_succeeds(dir, {"rev-parse", "-q", "--verify", "HEAD"})) return entries;
    return std::unexpected(exit_error(dir, args, outcome->exit_code, outcome->signal));
  }
  for (IndexEntry& entry : parse_stage_z(text::from_utf8_lossy(outcome->out), true)) {
    entries[std::move(entry.path)] = std::move(entry.object);
  }
  return entries;
}

Result<std::string> porcelain_with_branch(const fs::path& dir, const std::vector<std::string>& unchecked) {
  Args args;
  for (const std::string& name : unchecked) {
    args.push_back("-c");
    args.push_back("submodule." + name + ".ignore=dirty");
  }
  for (const char* arg : {"status", "--porcelain", "--branch", "--ahead-behind"}) args.push_back(arg);
  auto outcome = git_listing(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (outcome->ends_with('\n')) outcome->pop_back();
  if (outcome->ends_with('\r')) outcome->pop_back();
  return outcome;
}

Result<std::vector<ConfigEntry>> submodule_status_settings(const fs::path& dir) {
  Args args = {"config", "-z", "--get-regexp",
               "^(diff\\.ignoresubmodules|status\\.showuntrackedfiles|submodule\\..*\\.ignore)$"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // git says 1 when no key matches.
  if (outcome->signal == 0 && outcome->exit_code == 1) return std::vector<ConfigEntry>{};
  if (!outcome->success()) return std::unexpected(failure(dir, args, *outcome));
  return parse_config_z(text::from_utf8_lossy(outcome->out));
}

Result<HeadSummary> head_summary(const fs::path& dir) {
  auto listing = git_listing(dir, {"log", "-1", "--abbrev=10", "--date=short", std::string("--format=") + kHeadSummaryFormat});
  if (!listing) return std::unexpected(std::move(listing.error()));
  HeadSummary summary;
  std::string_view rest = *listing;
  std::string* fields[] = {&summary.commit, &summary.short_hash, &summary.date_author, &summary.subject};
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t end = i < 3 ? rest.find('\0') : rest.npos;
    *fields[i] = trimmed(rest.substr(0, end));
    if (end == rest.npos) break;
    rest.remove_prefix(end + 1);
  }
  return summary;
}

Result<std::string> origin_url(const fs::path& dir) {
  Args args = {"remote", "get-url", "origin"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (outcome->success()) return trimmed(text::from_utf8_lossy(outcome->out));
  // git says 2 for "No such remote"; anything else is a repository it cannot read.
  if (outcome->signal == 0 && outcome->exit_code == 2) return std::string();
  return std::unexpected(failure(dir, args, *outcome));
}

}  // namespace velkran::git
