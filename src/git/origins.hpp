#pragma once
// The origin URLs of many repositories checked out below one parent, read with
// one git process for all of them where their configuration allows it (each
// repository's own configuration file is included into one `git config` run
// in the parent), and what the .gitmodules file of each declares, read along. Wherever that run could answer differently from
// `git remote get-url origin` inside the repository, it gives no answer and
// the caller asks git there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/reads.hpp"

namespace velkran::git {

// The arguments of the one `git config` run (in the parent) that lists, after
// the parent's own settings, the entries of each file in `includes`.
std::vector<std::string> included_origins_args(const std::vector<std::string>& includes);

// What the combined runs learnt that holds for every parent in a tree.
struct OriginReading {
  // Settings every repository shares (global or system, the user's command
  // line) would act differently in the repositories than in a parent.
  bool shared_settings_unsuitable = false;
};

// The answer of one combined run.
struct IncludedOrigins {
  std::vector<std::optional<std::string>> urls;  // per included file
  bool shared_settings_unsuitable = false;       // no such run can answer in this tree
  // Per included file: its own settings may change how git log shows a
  // commit (true also where the file could not be read as expected).
  std::vector<bool> log_settings;
  bool parent_log_settings = false;  // the same, for the parent's own settings
  // The settings that decide how `status` looks into submodules, as
  // `submodule_status_settings` reads them: in the parent, and per included
  // file in its repository (nullopt where that could read otherwise).
  std::optional<std::vector<ConfigEntry>> parent_settings;
  std::vector<std::optional<std::vector<ConfigEntry>>> settings;
  // Per included .gitmodules file: its `submodule.*` entries in file order
  // (as `config --file .gitmodules --list` gives them); nullopt where the
  // listing could differ from that, and for the other files.
  std::vector<std::optional<std::vector<ConfigEntry>>> declared;
};

// What the combined runs in one parent found for its submodules.
struct ChildOrigins {
  std::vector<std::optional<std::string>> urls;  // per repository; nullopt: ask git there
  std::vector<bool> log_settings;                // per repository, as in IncludedOrigins
  std::vector<std::filesystem::path> gitdirs;    // per repository: git_directory, empty where not read
  // The parent's own settings change how log shows commits; nullopt when no run told.
  std::optional<bool> parent_log_settings;
  // As in IncludedOrigins; nullopt when no run told.
  std::optional<std::vector<ConfigEntry>> parent_settings;
  std::vector<std::optional<std::vector<ConfigEntry>>> settings;  // per repository
  // Per repository: the entries of its .gitmodules (IncludedOrigins::declared),
  // where a run read them; nullopt where git must be asked for them.
  std::vector<std::optional<std::vector<ConfigEntry>>> declared;
};

// Whether a combined run may read the .gitmodules in `worktree` for
// `config --file .gitmodules --list`: a regular file (no link) of modest
// size that names no include (git follows those when including, not with --file).
bool gitmodules_includable(const std::filesystem::path& worktree);

// Reads the listing of that run: per file in `includes`, the first
// `remote.origin.url` it sets (trimmed, as get-url's answer is read), or
// nullopt where git in that repository could answer differently (no URL, an
// include of its own, URL rewriting, extensions). All nullopt when the
// listing holds anything that is not as expected; among those, settings
// shared by every repository that rewrite URLs, set remotes or include
// conditionally mark the tree as unsuitable. The includes marked in
// `declared` are .gitmodules files, read for IncludedOrigins::declared only.
IncludedOrigins parse_included_origins(std::string_view listing, const std::vector<std::string>& includes,
                                       const std::vector<bool>& declared = {});

// The origin URL of each repository in `repos` (working trees below `parent`),
// nullopt where git must be asked in the repository itself, and what the
// same runs tell of their log settings; with `declared`, also the entries
// of the .gitmodules of each repository that has one it may read
// (gitmodules_includable). Runs one git process per batch of
// repositories, batches on up to `jobs` workers; runs nothing for a single
// repository or once `reading` knows the tree unsuitable.
ChildOrigins origin_urls(const std::filesystem::path& parent, const std::vector<std::filesystem::path>& repos,
                         unsigned jobs, OriginReading& reading, bool declared = false);

}  // namespace velkran::git
