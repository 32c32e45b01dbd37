#include "git/origins.hpp"

#include <system_error>
#include <utility>

#include "git/layout.hpp"
#include "git/reads.hpp"
#include "git/runner.hpp"
#include "parallel/pool.hpp"
#include "platform/file_io.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

namespace {

// The keys that decide what get-url answers, or that would make the answer
// of the combined run differ from it.
constexpr const char* kOriginKeys =
    "^(remote\\.origin\\.url|url\\..*\\.insteadof|include\\.path|includeif\\..*|extensions\\..*|"
    "core\\.repositoryformatversion|i18n\\..*|log\\..*|core\\.usereplacerefs|"
    "diff\\.ignoresubmodules|status\\.showuntrackedfiles|submodule\\..*)$";

// Whether `key` may change how git log shows a commit (its encoding, added
// signature lines, replaced objects).
bool changes_log(std::string_view key) {
  return key.starts_with("i18n.") || key.starts_with("log.") || key == "core.usereplacerefs";
}

// Whether `key` is one of the settings `submodule_status_settings` reads.
bool status_key(std::string_view key) {
  return key == "diff.ignoresubmodules" || key == "status.showuntrackedfiles" ||
         (key.starts_with("submodule.") && key.ends_with(".ignore") && key.size() > 17);
}

// Whether `key` is a submodule setting no answer of the run depends on (the
// repositories' own `submodule.<name>.url` and the like, listed only for
// the .gitmodules files).
bool other_submodule_key(std::string_view key) { return key.starts_with("submodule.") && !status_key(key); }

// A .gitmodules larger than this is read by git on its own.
constexpr std::uintmax_t kIncludableGitmodules = 256 * 1024;

// Above this many bytes of included paths a further run is started, keeping
// the command line (and git's own copy of it in its environment) well inside
// Windows' 32 KiB limits.
constexpr std::size_t kIncludeBudget = 8 * 1024;

}  // namespace

std::vector<std::string> included_origins_args(const std::vector<std::string>& includes) {
  std::vector<std::string> args;
  for (const std::string& include : includes) {
    args.push_back("-c");
    args.push_back("include.path=" + include);
  }
  for (const char* arg : {"config", "-z", "--show-scope", "--show-origin", "--get-regexp", kOriginKeys}) {
    args.push_back(arg);
  }
  return args;
}

bool gitmodules_includable(const fs::path& worktree) {
  const fs::path file = worktree / ".gitmodules";
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kIncludableGitmodules) return false;
  auto text = platform::read_whole_file(file);
  return text && text::to_lower(*text).find("include") == std::string::npos;
}

IncludedOrigins parse_included_origins(std::string_view listing, const std::vector<std::string>& includes,
                                       const std::vector<bool>& declared_files) {
  auto is_declared = [&](std::size_t k) { return k < declared_files.size() && declared_files[k]; };
  const IncludedOrigins unknown{std::vector<std::optional<std::string>>(includes.size()),
                               false,
                               std::vector<bool>(includes.size(), true),
                               true,
                               {},
                               std::vector<std::optional<std::vector<ConfigEntry>>>(includes.size()),
                               std::vector<std::optional<std::vector<ConfigEntry>>>(includes.size())};
  IncludedOrigins unknown_anywhere = unknown;
  unknown_anywhere.shared_settings_unsuitable = true;
  std::vector<std::optional<std::string>> urls(includes.size());
  std::vector<bool> log_settings(includes.size(), false);
  bool parent_log_settings = false;
  std::vector<bool> doubtful(includes.size(), false);
  std::vector<ConfigEntry> parent_settings;
  std::vector<ConfigEntry> shared_settings;  // read by every repository
  std::vector<std::vector<ConfigEntry>> own_settings(includes.size());
  std::vector<std::vector<ConfigEntry>> declared(includes.size());  // per .gitmodules
  auto entry_of = [](std::string_view key, std::optional<std::string_view> value) {
    return ConfigEntry{std::string(key), value ? std::string(*value) : std::string()};
  };
  std::size_t next = 0;         // the next include expected
  std::ptrdiff_t current = -1;  // the include whose entries are being listed

  // Records come in threes: scope, origin, then "key\nvalue" (or "key" alone).
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == listing.npos) return unknown;
    fields.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() % 3 != 0) return unknown;

  for (std::size_t i = 0; i < fields.size(); i += 3) {
    std::string_view scope = fields[i];
    std::string_view origin = fields[i + 1];
    std::string_view entry = fields[i + 2];
    std::size_t line_end = entry.find('\n');
    std::string_view key = entry.substr(0, line_end);
    std::optional<std::string_view> value;
    if (line_end != entry.npos) value = entry.substr(line_end + 1);

    if (scope == "local" || scope == "worktree") {  // the parent's own settings
      if (changes_log(key)) parent_log_settings = true;
      if (status_key(key)) parent_settings.push_back(entry_of(key, value));
      continue;
    }
    if (scope != "command") {
      // Settings every repository shares: an unconditional include is read
      // the same everywhere, and so are those that only change how log
      // shows commits or how status looks into submodules; anything else
      // here would act differently in the repositories than in the parent,
      // or rewrite their URLs.
      if (status_key(key)) {
        parent_settings.push_back(entry_of(key, value));
        shared_settings.push_back(entry_of(key, value));
        continue;
      }
      if (key == "include.path" || changes_log(key) || other_submodule_key(key)) continue;
      return unknown_anywhere;
    }
    if (origin == "command line:") {
      // Before the first include: the user's own command-line settings.
      if (key != "include.path" || next >= includes.size()) return unknown_anywhere;
      if (value != includes[next]) return next == 0 ? unknown_anywhere : unknown;
      current = static_cast<std::ptrdiff_t>(next++);
      continue;
    }
    if (current < 0) return unknown_anywhere;  // a file the user's own settings include
    const bool own = origin == "file:" + includes[current];
    if (is_declared(current)) {
      // Anything from elsewhere came through an include of its own.
      if (!own) doubtful[current] = true;
      if (own && key.starts_with("submodule.")) declared[current].push_back(entry_of(key, value));
      continue;
    }
    auto& url = urls[current];
    if (!own || key != "remote.origin.url") {
      if (other_submodule_key(key) && own) continue;
      if (key == "core.repositoryformatversion" && value && (*value == "0" || *value == "1") && own) continue;
      if (changes_log(key) && own) {
        log_settings[current] = true;
        continue;
      }
      if (status_key(key) && own) {
        own_settings[current].push_back(entry_of(key, value));
        continue;
      }
      doubtful[current] = true;
      continue;
    }
    if (!value || value->empty()) {
      doubtful[current] = true;
    } else if (!url) {
      url = std::string(text::trim(text::from_utf8_lossy(*value)));
    }
  }
  if (next != includes.size()) return unknown;
  std::vector<std::optional<std::vector<ConfigEntry>>> settings(includes.size());
  std::vector<std::optional<std::vector<ConfigEntry>>> declared_entries(includes.size());
  for (std::size_t k = 0; k < includes.size(); ++k) {
    if (is_declared(k)) {
      if (!doubtful[k]) declared_entries[k] = std::move(declared[k]);
      log_settings[k] = true;
      continue;
    }
    if (!doubtful[k]) {
      settings[k] = shared_settings;
      settings[k]->insert(settings[k]->end(), own_settings[k].begin(), own_settings[k].end());
      continue;
    }
    urls[k].reset();
    log_settings[k] = true;
  }
  return {std::move(urls),     false, std::move(log_settings), parent_log_settings, std::move(parent_settings),
          std::move(settings), std::move(declared_entries)};
}

ChildOrigins origin_urls(const fs::path& parent, const std::vector<fs::path>& repos, unsigned jobs,
                         OriginReading& reading, bool declared) {
  ChildOrigins found;
  found.urls.resize(repos.size());
  found.log_settings.assign(repos.size(), true);
  found.gitdirs.resize(repos.size());
  found.settings.resize(repos.size());
  found.declared.resize(repos.size());
  // One repository is asked as cheaply in itself.
  if (repos.size() < 2 || reading.shared_settings_unsuitable) return found;
  // Batches of included files within the budget: each repository's
  // configuration, then its .gitmodules where it is read along.
  struct Batch {
    std::vector<std::size_t> repos;      // per include: the repository it belongs to
    std::vector<std::string> includes;
    std::vector<bool> declared;          // per include: a .gitmodules
    std::size_t repositories = 0;
  };
  // The files of each repository, looked at on the workers (each look is a
  // dozen file-system calls, and there may be hundreds of repositories).
  struct Files {
    std::optional<fs::path> gitdir;
    bool gitmodules = false;
  };
  std::vector<Files> files_of(repos.size());
  parallel::ordered(
      repos.size(), jobs,
      [&](std::size_t i) {
        Files files{git_directory(repos[i]), false};
        files.gitmodules = files.gitdir && declared && gitmodules_includable(repos[i]);
        return files;
      },
      [&](std::size_t i, Files files) {
        files_of[i] = std::move(files);
        return true;
      });
  std::vector<Batch> batches;
  std::size_t size = kIncludeBudget;
  for (std::size_t i = 0; i < repos.size(); ++i) {
    const std::optional<fs::path>& gitdir = files_of[i].gitdir;
    if (!gitdir) continue;
    found.gitdirs[i] = *gitdir;
    std::vector<std::pair<std::string, bool>> files = {{platform::from_path_generic(*gitdir / "config"), false}};
    if (files_of[i].gitmodules) files.emplace_back(platform::from_path_generic(repos[i] / ".gitmodules"), true);
    std::size_t bytes = 0;
    for (const auto& file : files) bytes += file.first.size() + 16;
    if (size + bytes > kIncludeBudget) {
      batches.emplace_back();
      size = 0;
    }
    size += bytes;
    Batch& batch = batches.back();
    ++batch.repositories;
    for (auto& [file, is_declared] : files) {
      batch.repos.push_back(i);
      batch.includes.push_back(std::move(file));
      batch.declared.push_back(is_declared);
    }
  }
  // A lone repository in a batch of its own is asked in itself.
  if (!batches.empty() && batches.back().repositories < 2) batches.pop_back();
  bool parent_known = !batches.empty();
  bool parent_log_settings = false;
  std::optional<std::vector<ConfigEntry>> parent_settings;
  bool parent_settings_known = true;
  parallel::ordered(
      batches.size(), jobs,
      [&](std::size_t b) -> std::optional<IncludedOrigins> {
        const Batch& batch = batches[b];
        auto listing = git_capture(parent, included_origins_args(batch.includes));
        // Nothing matched (exit 1) cannot be: the includes themselves match.
        if (!listing || !listing->success()) return std::nullopt;
        return parse_included_origins(listing->out, batch.includes, batch.declared);
      },
      [&](std::size_t b, std::optional<IncludedOrigins> run) {
        if (!run) {
          parent_known = false;
          return true;
        }
        if (run->shared_settings_unsuitable) reading.shared_settings_unsuitable = true;
        parent_log_settings = parent_log_settings || run->parent_log_settings;
        if (!run->parent_settings) {
          parent_settings_known = false;
        } else if (!parent_settings) {
          parent_settings = std::move(run->parent_settings);
        }
        const Batch& batch = batches[b];
        for (std::size_t k = 0; k < run->urls.size(); ++k) {
          const std::size_t repo = batch.repos[k];
          if (batch.declared[k]) {
            found.declared[repo] = std::move(run->declared[k]);
            continue;
          }
          found.urls[repo] = std::move(run->urls[k]);
          found.log_settings[repo] = run->log_settings[k];
          found.settings[repo] = std::move(run->settings[k]);
        }
        return true;
      });
  if (parent_known && !reading.shared_settings_unsuitable) {
    found.parent_log_settings = parent_log_settings;
    if (parent_settings_known) found.parent_settings = std::move(parent_settings);
  }
  return found;
}

}  // namespace velkran::git
