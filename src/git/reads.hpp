#pragma once
// Whole-repository readings that answer several questions with one git
// process each; NUL-separated wherever git offers it. A git that fails here
// is an error, never an empty answer.

#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "error.hpp"
#include "git/url.hpp"

namespace velkran::git {

// One `key=value` entry of a configuration file, in file order.
struct ConfigEntry {
  std::string key;
  std::string value;
};

// One entry of the index with its mode ("160000" for a gitlink).
struct IndexEntry {
  std::string mode;
  std::string object;
  std::string path;
};

// The last commit in the fields the status block shows; all empty without one.
struct HeadSummary {
  std::string commit;       // full id
  std::string short_hash;   // at least 10 hex digits, unique
  std::string date_author;  // "YYYY-MM-DD author"
  std::string subject;
};

// Runs git and yields its standard output (lossily decoded as UTF-8, not
// trimmed); a non-zero exit is the error "git ... failed in DIR".
Result<std::string> git_listing(const std::filesystem::path& dir, const std::vector<std::string>& args);

// Every entry of `file` (relative to `dir`), read with `config -z --list`.
Result<std::vector<ConfigEntry>> config_file_entries(const std::filesystem::path& dir, const std::string& file);

// The url.<base>.insteadOf rules a clone made in `dir` reads (every setting
// but the repository's own), in configuration order; one git process.
Result<std::vector<UrlRewrite>> url_rewrites(const std::filesystem::path& dir);

// Parses `config -z --list` output ("key\nvalue\0" records; a key alone has no value).
std::vector<ConfigEntry> parse_config_z(std::string_view listing);

// The gitlink entries (mode 160000) the index records at `paths`.
Result<std::vector<IndexEntry>> index_gitlinks(const std::filesystem::path& dir, const std::vector<std::string>& paths);

// Parses `ls-files -s -z` output; `ls-tree -z` output when `tree` is set.
std::vector<IndexEntry> parse_stage_z(std::string_view listing, bool tree = false);

// The objects HEAD records at `paths` (path -> object); empty without HEAD.
Result<std::map<std::string, std::string>> head_entries(const std::filesystem::path& dir,
                                                        const std::vector<std::string>& paths);

// Which submodules a parent's status leaves unchecked: not looked into for
// changes of their own (git would run a status in each); their entries still
// show new commits and staged pointers.
struct UncheckedSubmodules {
  std::vector<std::string> names;  // by name (`submodule.<name>.ignore=dirty`)
  // Every submodule without an ignore setting of its own
  // (`diff.ignoreSubmodules=dirty`); `names` is then unused.
  bool all_without_setting = false;

  bool empty() const { return names.empty() && !all_without_setting; }
};

// Whether passing `names` to git one setting each keeps its environment well
// inside the block older Windows allows (32 KiB in all); beyond that they are
// better passed as `all_without_setting`.
bool unchecked_names_fit(const std::vector<std::string>& names);

// The environment variables (GIT_CONFIG_COUNT, GIT_CONFIG_KEY_n,
// GIT_CONFIG_VALUE_n) that give git these settings after any the
// environment already gives; nullopt when the environment's own count is
// not one git takes.
std::optional<std::vector<std::pair<std::string, std::string>>> unchecked_environment(
    const UncheckedSubmodules& unchecked);

// `status --porcelain --branch`: the "## ..." header line first, then the
// entries, the submodules in `unchecked` not looked into.
Result<std::string> porcelain_with_branch(const std::filesystem::path& dir,
                                          const UncheckedSubmodules& unchecked = {});

// The settings that decide how `status` looks into submodules
// (diff.ignoreSubmodules, status.showUntrackedFiles, submodule.*.ignore) in
// file order, from one `config --get-regexp`; empty when none is set.
Result<std::vector<ConfigEntry>> submodule_status_settings(const std::filesystem::path& dir);

// The format of the summary's fields, NUL between them.
inline constexpr const char* kHeadSummaryFormat = "%H%x00%h%x00%ad %an%x00%s";

// The HEAD commit's id, short hash, date with author and subject in one `log -1`;
// all empty when the branch has no commit yet.
Result<HeadSummary> head_summary(const std::filesystem::path& dir);

// The repository's git directory as git finds it (`rev-parse --absolute-git-dir`).
Result<std::filesystem::path> absolute_git_dir(const std::filesystem::path& dir);

// The origin URL; empty when there is no remote "origin".
Result<std::string> origin_url(const std::filesystem::path& dir);

// Every "remote.<name>.url" and "submodule.<name>.url" the repository's
// settings hold, as git lists them (keys lower-cased but for the name).
Result<std::vector<ConfigEntry>> configured_urls(const std::filesystem::path& dir);

}  // namespace velkran::git
