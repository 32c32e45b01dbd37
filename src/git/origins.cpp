#include "git/origins.hpp"

#include <cstdlib>
#include <system_error>

#include "git/reads.hpp"
#include "git/runner.hpp"
#include "parallel/pool.hpp"
#include "platform/file_io.hpp"
#include "platform/owner.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

namespace {

// The keys that decide what get-url answers, or that would make the answer
// of the combined run differ from it.
constexpr const char* kOriginKeys =
    "^(remote\\.origin\\.url|url\\..*\\.insteadof|include\\.path|includeif\\..*|extensions\\..*|"
    "core\\.repositoryformatversion)$";

// Above this many bytes of included paths a further run is started, keeping
// the command line (and git's own copy of it in its environment) well inside
// Windows' 32 KiB limits.
constexpr std::size_t kIncludeBudget = 8 * 1024;

fs::file_type type_of(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

bool is_plain_directory(const fs::path& path) { return type_of(path) == fs::file_type::directory; }

// git's own idea of white space.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether HEAD is a plain file naming a branch under refs/ or holding an object id.
bool valid_head(const fs::path& head) {
  if (type_of(head) != fs::file_type::regular) return false;
  auto text = platform::read_whole_file(head);
  if (!text) return false;
  std::string_view content = *text;
  if (content.starts_with("ref:")) {
    content.remove_prefix(4);
    while (!content.empty() && is_space(content.front())) content.remove_prefix(1);
    return content.starts_with("refs/");
  }
  if (content.size() < 40) return false;
  for (std::size_t i = 0; i < 40; ++i) {
    if (!is_hex(content[i])) return false;
  }
  return true;
}

// Whether `gitdir` is a git directory of the ordinary shape and not a linked worktree's.
bool ordinary_git_directory(const fs::path& gitdir) {
  return is_plain_directory(gitdir) && valid_head(gitdir / "HEAD") && is_plain_directory(gitdir / "objects") &&
         is_plain_directory(gitdir / "refs") && type_of(gitdir / "commondir") == fs::file_type::not_found;
}

// Whether the environment points git somewhere else than the repository of the current directory.
bool environment_moves_repositories() {
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_CONFIG", "GIT_OBJECT_DIRECTORY"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

// The git directory named by the `.git` file `gitfile`, as git reads it.
std::optional<fs::path> read_gitfile(const fs::path& gitfile) {
  auto content = platform::read_whole_file(gitfile);
  if (!content || !content->starts_with("gitdir: ")) return std::nullopt;
  std::string named = content->substr(8);
  while (!named.empty() && (named.back() == '\n' || named.back() == '\r')) named.pop_back();
  if (named.empty() || named.find('\0') != std::string::npos) return std::nullopt;
  fs::path gitdir = platform::to_path(named);
  if (gitdir.is_absolute()) return gitdir;
  // A rooted path without a drive is absolute to git on Windows, not to us.
  if (platform::is_separator(named.front())) return std::nullopt;
  return gitfile.parent_path() / gitdir;
}

}  // namespace

std::optional<fs::path> own_config_file(const fs::path& dir) {
  if (environment_moves_repositories()) return std::nullopt;
  fs::path dotgit = dir / ".git";
  fs::path gitdir;
  switch (type_of(dotgit)) {
    case fs::file_type::directory:
      gitdir = dotgit;
      break;
    case fs::file_type::regular: {
      auto named = read_gitfile(dotgit);
      if (!named || !platform::owned_by_current_user(dotgit)) return std::nullopt;
      gitdir = *named;
      break;
    }
    default:
      return std::nullopt;
  }
  if (!ordinary_git_directory(gitdir)) return std::nullopt;
  if (!platform::owned_by_current_user(dir) || !platform::owned_by_current_user(gitdir)) return std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(gitdir / "config", ec);
  if (ec) return std::nullopt;
  return absolute.lexically_normal();
}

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

IncludedOrigins parse_included_origins(std::string_view listing, const std::vector<std::string>& includes) {
  const IncludedOrigins unknown{std::vector<std::optional<std::string>>(includes.size()), false};
  const IncludedOrigins unknown_anywhere{unknown.urls, true};
  std::vector<std::optional<std::string>> urls(includes.size());
  std::vector<bool> doubtful(includes.size(), false);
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

    if (scope == "local" || scope == "worktree") continue;  // the parent's own settings
    if (scope != "command") {
      // Settings every repository shares: an unconditional include is read
      // the same everywhere; anything else here would act differently in
      // the repositories than in the parent, or rewrite their URLs.
      if (key == "include.path") continue;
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
    auto& url = urls[current];
    if (origin != "file:" + includes[current] || key != "remote.origin.url") {
      if (key == "core.repositoryformatversion" && value && (*value == "0" || *value == "1") &&
          origin == "file:" + includes[current]) {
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
  for (std::size_t k = 0; k < includes.size(); ++k) {
    if (doubtful[k]) urls[k].reset();
  }
  return {std::move(urls), false};
}

std::vector<std::optional<std::string>> origin_urls(const fs::path& parent, const std::vector<fs::path>& repos,
                                                    unsigned jobs, OriginReading& reading) {
  std::vector<std::optional<std::string>> urls(repos.size());
  // One repository is asked as cheaply in itself.
  if (repos.size() < 2 || reading.shared_settings_unsuitable) return urls;
  // Batches of (repository index, included file) within the budget.
  struct Batch {
    std::vector<std::size_t> repos;
    std::vector<std::string> includes;
  };
  std::vector<Batch> batches;
  std::size_t size = kIncludeBudget;
  for (std::size_t i = 0; i < repos.size(); ++i) {
    auto config = own_config_file(repos[i]);
    if (!config) continue;
    std::string include = platform::from_path_generic(*config);
    if (size + include.size() > kIncludeBudget) {
      batches.emplace_back();
      size = 0;
    }
    size += include.size() + 16;
    batches.back().repos.push_back(i);
    batches.back().includes.push_back(std::move(include));
  }
  // A lone repository in a batch of its own is asked in itself.
  if (!batches.empty() && batches.back().repos.size() < 2) batches.pop_back();
  parallel::ordered(
      batches.size(), jobs,
      [&](std::size_t b) -> IncludedOrigins {
        const Batch& batch = batches[b];
        auto listing = git_capture(parent, included_origins_args(batch.includes));
        // Nothing matched (exit 1) cannot be: the includes themselves match.
        if (!listing || !listing->success()) {
          return {std::vector<std::optional<std::string>>(batch.repos.size()), false};
        }
        return parse_included_origins(listing->out, batch.includes);
      },
      [&](std::size_t b, IncludedOrigins found) {
        if (found.shared_settings_unsuitable) reading.shared_settings_unsuitable = true;
        for (std::size_t k = 0; k < found.urls.size(); ++k) urls[batches[b].repos[k]] = std::move(found.urls[k]);
        return true;
      });
  return urls;
}

}  // namespace velkran::git
