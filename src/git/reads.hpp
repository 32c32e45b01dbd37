#pragma once
// Whole-repository readings that answer several questions with one git
// process each; NUL-separated wherever git offers it. A git that fails here
// is an error, never an empty answer.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error.hpp"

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

// Parses `config -z --list` output ("key\nvalue\0" records; a key alone has no value).
std::vector<ConfigEntry> parse_config_z(std::string_view listing);

// The gitlink entries (mode 160000) the index records at `paths`.
Result<std::vector<IndexEntry>> index_gitlinks(const std::filesystem::path& dir, const std::vector<std::string>& paths);

// Parses `ls-files -s -z` output; `ls-tree -z` output when `tree` is set.
std::vector<IndexEntry> parse_stage_z(std::string_view listing, bool tree = false);

// The objects HEAD records at `paths` (path -> object); empty without HEAD.
Result<std::map<std::string, std::string>> head_entries(const std::filesystem::path& dir,
                                                        const std::vector<std::string>& paths);

// `status --porcelain --branch`: the "## ..." header line first, then the
// entries. The submodules named in `unchecked` are not looked into for
// changes of their own (git would run a status in each); their entries still
// show new commits and staged pointers.
Result<std::string> porcelain_with_branch(const std::filesystem::path& dir,
                                          const std::vector<std::string>& unchecked = {});

// The settings that decide how `status` looks into submodules
// (diff.ignoreSubmodules, status.showUntrackedFiles, submodule.*.ignore) in
// file order, from one `config --get-regexp`; empty when none is set.
Result<std::vector<ConfigEntry>> submodule_status_settings(const std::filesystem::path& dir);

// The format of the summary's fields, NUL between them.
inline constexpr const char* kHeadSummaryFormat = "%H%x00%h%x00%ad %an%x00%s";

// The HEAD commit's id, short hash, date with author and subject in one `log -1`;
// all empty when the branch has no commit yet.
Result<HeadSummary> head_summary(const std::filesystem::path& dir);

// The origin URL; empty when there is no remote "origin".
Result<std::string> origin_url(const std::filesystem::path& dir);

}  // namespace velkran::git
