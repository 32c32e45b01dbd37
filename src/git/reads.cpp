/*
 * Reads a repository's settings, index, HEAD tree, status and last commit by running git and
 * turning its output into plain values. A reading builds its arguments, runs them through
 * git_capture or git_capture_env, and returns either an error or the output cut into fields. The
 * parsers split on NUL and copy what they keep, so their results outlive the text they came from.
 * Where an exit status only means that nothing matched, the answer is an empty value, not an
 * error. No state is kept between calls, though unchecked_environment also reads this process's
 * own environment.
 */
#include "git/reads.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "git/runner.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

namespace {

// Above this many bytes of path arguments a listing is read whole instead,
// keeping well inside the shortest command-line limit (Windows, 32 KiB).
constexpr std::size_t kPathArgumentBudget = 16 * 1024;

std::size_t total_size(const std::vector<std::string>& paths) {
  std::size_t size = 0;
  // The extra byte stands for the separator after each path: 400 paths of 40 bytes count as 16400,
  // just over the budget of 16384.
  for (const std::string& path : paths) size += path.size() + 1;
  return size;
}

// Appends "--" and `paths` when they fit on a command line; true when added.
bool add_paths(Args& args, const std::vector<std::string>& paths) {
  // On false, args is left untouched, so the caller can run it as a whole listing or replace it.
  if (total_size(paths) > kPathArgumentBudget) return false;
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return true;
}

// Keeps the settings that name unchecked submodules, passed in git's
// environment, well inside the environment block older Windows allows.
constexpr std::size_t kUncheckedBudget = 16 * 1024;

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// git's exit error with what it said on standard error as the cause.
Error failure(const fs::path& dir, const Args& args, const process::Outcome& outcome) {
  // What git printed becomes the inner cause and the exit error the outer message; with nothing on
  // standard error the exit error stands alone.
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
  // The views point into `listing`, which must outlive them. "a\0b" and "a\0b\0" both give two
  // records, as the loop stops once start reaches the end; an empty record between two NULs is
  // kept.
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
    // Only the first newline separates key from value, so a value may hold newlines itself:
    // "a.b\nx\ny" gives the key "a.b" and the value "x\ny". A key without a newline and a key with
    // an empty value come out alike.
    std::size_t line_end = record.find('\n');
    std::string_view key = record.substr(0, line_end);
    // A key never ends in CR: one there is a text-mode line end.
    if (key.ends_with('\r')) key.remove_suffix(1);
    if (line_end == record.npos) {
      entries.push_back({std::string(key), {}});
    } else {
      entries.push_back({std::string(key), std::string(record.substr(line_end + 1))});
    }
  }
  return entries;
}

Result<std::vector<ConfigEntry>> config_file_entries(const fs::path& dir, const std::string& file) {
  TRY_ASSIGN(auto listing, git_listing(dir, {"config", "-z", "--file", file, "--list"}));
  return parse_config_z(listing);
}

std::vector<IndexEntry> parse_stage_z(std::string_view listing, bool tree) {
  // ls-files -s: "<mode> <object> <stage>\t<path>"; ls-tree: "<mode> <type> <object>\t<path>".
  std::vector<IndexEntry> entries;
  for (std::string_view record : nul_records(listing)) {
    // The path starts after the first tab and may contain further tabs. Records without a tab or
    // without exactly three fields before it are skipped silently.
    std::size_t tab = record.find('\t');
    if (tab == record.npos) continue;
    auto fields = text::fields(record.substr(0, tab));
    if (fields.size() != 3) continue;
    // The stage number is dropped, so a path in conflict can appear several times, once for each
    // stage.
    entries.push_back({std::string(fields[0]), std::string(tree ? fields[2] : fields[1]),
                       std::string(record.substr(tab + 1))});
  }
  return entries;
}

Result<std::vector<IndexEntry>> index_gitlinks(const fs::path& dir, const std::vector<std::string>& paths) {
  // Literal pathspecs keep characters such as * and [ in a path from acting as patterns.
  Args args = {"--literal-pathspecs", "ls-files", "--stage", "-z"};
  // The result is not needed: when the paths do not fit, the whole index is listed, and the answer
  // may then hold gitlinks outside `paths`.
  add_paths(args, paths);
  TRY_ASSIGN(auto listing, git_listing(dir, args));
  std::vector<IndexEntry> links;
  for (IndexEntry& entry : parse_stage_z(listing)) {
    if (entry.mode == "160000") links.push_back(std::move(entry));
  }
  return links;
}

Result<std::map<std::string, std::string>> head_entries(const fs::path& dir, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> entries;
  Args args = {"--literal-pathspecs", "ls-tree", "-z", "HEAD"};
  // Without path arguments ls-tree shows only the top level, so the fallback needs -r to reach
  // nested entries. The map then holds paths nobody asked for, and callers should look up their
  // own.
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

bool unchecked_names_fit(const std::vector<std::string>& names) {
  // "GIT_CONFIG_KEY_n=submodule.<name>.ignore" and "GIT_CONFIG_VALUE_n=dirty", each with its NUL.
  std::size_t size = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t digits = std::to_string(i).size();
    // Counts the bytes of both variables: a 10-byte name at index 0 costs 45 for its key and 25
    // for its value, 70 in all.
    size += 16 + digits + 10 + names[i].size() + 7 + 1;
    size += 18 + digits + 5 + 1;
  }
  return size <= kUncheckedBudget;
}

std::optional<std::vector<std::pair<std::string, std::string>>> unchecked_environment(
    const UncheckedSubmodules& unchecked) {
  std::vector<std::pair<std::string, std::string>> env;
  // An empty list means nothing to add, which differs from nullopt, the sign of an unusable count.
  if (unchecked.empty()) return env;
  // Settings the user already passes this way keep their places; ours follow.
  std::size_t first = 0;
  if (const char* count = std::getenv("GIT_CONFIG_COUNT"); count != nullptr && *count != '\0') {
    std::string_view digits = count;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), first);
    // The whole text must be a number: "2x" and "-1" are refused, while an unset or empty count
    // leaves first at 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  }
  auto add = [&](std::string key, std::string value) {
    // Each call adds two variables, so half the size is the number of settings so far. With an
    // inherited count of 2 and two names, the settings are numbered 2 and 3 and the final count is
    // 4.
    const std::string n = std::to_string(first + env.size() / 2);
    env.emplace_back("GIT_CONFIG_KEY_" + n, std::move(key));
    env.emplace_back("GIT_CONFIG_VALUE_" + n, std::move(value));
  };
  if (unchecked.all_without_setting) {
    add("diff.ignoreSubmodules", "dirty");
  } else {
    for (const std::string& name : unchecked.names) add("submodule." + name + ".ignore", "dirty");
  }
  // Must come after the last add, since it counts the pairs already in env.
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(first + env.size() / 2));
  return env;
}

Result<std::string> porcelain_with_branch(const fs::path& dir, const UncheckedSubmodules& unchecked) {
  const Args args = {"status", "--porcelain", "--branch", "--ahead-behind"};
  auto env = unchecked_environment(unchecked);
  if (!env) return std::unexpected(make_error("GIT_CONFIG_COUNT is not a number"));
  auto outcome = git_capture_env(dir, args, *env);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->success()) return std::unexpected(failure(dir, args, *outcome));
  std::string listing = text::from_utf8_lossy(outcome->out);
  // The newline goes first because a CR would sit before it; only the end of the listing is
  // touched.
  if (listing.ends_with('\n')) listing.pop_back();
  if (listing.ends_with('\r')) listing.pop_back();
  return listing;
}

Result<std::vector<ConfigEntry>> submodule_status_settings(const fs::path& dir) {
  // The pattern is lower case because git matches it against keys whose section and variable names
  // it has lower-cased; only a submodule's name keeps its case.
  Args args = {"config", "-z", "--get-regexp",
               "^(diff\\.ignoresubmodules|status\\.showuntrackedfiles|submodule\\..*\\.ignore)$"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // git says 1 when no key matches.
  if (outcome->signal == 0 && outcome->exit_code == 1) return std::vector<ConfigEntry>{};
  // A git ended by a signal does not pass the check above, so it is not mistaken for one that
  // found no match.
  if (!outcome->success()) return std::unexpected(failure(dir, args, *outcome));
  return parse_config_z(text::from_utf8_lossy(outcome->out));
}

Result<HeadSummary> head_summary(const fs::path& dir) {
  TRY_ASSIGN(auto listing, git_listing(dir, {"log", "-1", "--abbrev=10", "--date=short", std::string("--format=") + kHeadSummaryFormat}));
  HeadSummary summary;
  std::string_view rest = listing;
  // The order must follow kHeadSummaryFormat, as fields are matched by position alone.
  std::string* fields[] = {&summary.commit, &summary.short_hash, &summary.date_author, &summary.subject};
  for (std::size_t i = 0; i < 4; ++i) {
    // The last field takes all that remains, and trimming drops git's final newline. If a NUL is
    // missing, the current field takes the rest and later ones stay empty.
    std::size_t end = i < 3 ? rest.find('\0') : rest.npos;
    *fields[i] = trimmed(rest.substr(0, end));
    if (end == rest.npos) break;
    rest.remove_prefix(end + 1);
  }
  return summary;
}

Result<fs::path> absolute_git_dir(const fs::path& dir) {
  TRY_ASSIGN(auto listing, git_listing(dir, {"rev-parse", "--absolute-git-dir"}));
  return platform::to_path(trimmed(listing));
}

Result<std::vector<UrlRewrite>> url_rewrites(const fs::path& dir) {
  // The scope printed with each entry distinguishes the repository's own rules, which a clone does
  // not read, from the others. Nothing is filtered here: the raw output goes to
  // parse_url_rewrites.
  Args args = {"config", "-z", "--show-scope", "--get-regexp", "^url\\..*\\.insteadof$"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // git says 1 when no key matches.
  if (outcome->signal == 0 && outcome->exit_code == 1) return std::vector<UrlRewrite>{};
  if (!outcome->success()) return std::unexpected(failure(dir, args, *outcome));
  return parse_url_rewrites(outcome->out);
}

Result<std::vector<ConfigEntry>> configured_urls(const fs::path& dir) {
  // The dot before "url" keeps "remote.<name>.pushurl" out, while ".*" lets names contain dots.
  const Args args = {"config", "-z", "--get-regexp", "^(remote|submodule)\\..*\\.url$"};
  auto outcome = git_capture(dir, args);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // 1: nothing matched.
  if (outcome->signal == 0 && outcome->exit_code == 1) return std::vector<ConfigEntry>{};
  if (!outcome->success()) return std::unexpected(failure(dir, args, *outcome));
  return parse_config_z(text::from_utf8_lossy(outcome->out));
}

Result<std::string> origin_url(const fs::path& dir) {
  // get-url applies insteadOf rules, so this can differ from the value configured_urls reports for
  // the same remote.
  Args args = {"remote", "get-url", "origin"};
  TRY_ASSIGN(auto outcome, git_capture(dir, args));
  if (outcome.success()) return trimmed(text::from_utf8_lossy(outcome.out));
  // git says 2 for "No such remote"; anything else is a repository it cannot read.
  if (outcome.signal == 0 && outcome.exit_code == 2) return std::string();
  return std::unexpected(failure(dir, args, outcome));
}

}  // namespace velkran::git
