#include "git/layout.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/file_io.hpp"
#include "platform/owner.hpp"
#include "platform/path.hpp"

namespace velkran::git {

namespace fs = std::filesystem;

namespace {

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


// The first 40 characters of `text` when they are hex digits and nothing but
// a line end follows.
std::optional<std::string> object_id_line(std::string_view text) {
  if (text.size() < 40) return std::nullopt;
  for (std::size_t i = 0; i < 40; ++i) {
    if (!is_hex(text[i]) || (text[i] >= 'A' && text[i] <= 'F')) return std::nullopt;
  }
  std::string_view rest = text.substr(40);
  if (!rest.empty() && rest != "\n") return std::nullopt;
  return std::string(text.substr(0, 40));
}

// Whether `name` is a reference name that stays inside the git directory.
bool plain_ref_name(std::string_view name) {
  if (!name.starts_with("refs/") || name.find("..") != name.npos || name.find('\\') != name.npos) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == ':' || c == ' ') return false;
  }
  return true;
}

// The symbolic reference a loose reference file holds ("ref: NAME\n").
std::optional<std::string> symbolic_target(std::string_view text) {
  if (!text.starts_with("ref: ")) return std::nullopt;
  text.remove_prefix(5);
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (!plain_ref_name(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<fs::path> git_directory(const fs::path& dir) {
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
  fs::path absolute = fs::absolute(gitdir, ec);
  if (ec) return std::nullopt;
  return absolute.lexically_normal();
}

std::optional<std::string> packed_ref(std::string_view packed, std::string_view name) {
  while (!packed.empty()) {
    std::size_t end = packed.find('\n');
    std::string_view line = packed.substr(0, end);
    packed.remove_prefix(end == packed.npos ? packed.size() : end + 1);
    // "<id> <name>"; "# pack-refs ..." heads the file, "^<id>" peels the tag above.
    if (line.size() > 41 && line[40] == ' ' && line.substr(41) == name) return object_id_line(line.substr(0, 40));
  }
  return std::nullopt;
}

std::optional<std::string> head_commit_from_files(const fs::path& gitdir) {
  auto head = platform::read_whole_file(gitdir / "HEAD");
  if (!head) return std::nullopt;
  if (auto id = object_id_line(*head)) return id;
  auto name = symbolic_target(*head);
  std::optional<std::string> packed;
  // A symbolic reference may name another; git follows a few.
  for (int depth = 0; name && depth < 5; ++depth) {
    fs::path loose = gitdir / platform::to_path(*name);
    switch (type_of(loose)) {
      case fs::file_type::regular: {
        auto text = platform::read_whole_file(loose);
        if (!text) return std::nullopt;
        if (auto id = object_id_line(*text)) return id;
        name = symbolic_target(*text);
        continue;
      }
      case fs::file_type::not_found: {
        if (!packed) {
          fs::path file = gitdir / "packed-refs";
          if (type_of(file) == fs::file_type::not_found) return std::nullopt;  // no commit yet
          auto text = platform::read_whole_file(file);
          if (!text) return std::nullopt;
          packed = std::move(*text);
        }
        return packed_ref(*packed, *name);
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

bool has_replacements(const fs::path& gitdir) {
  std::error_code ec;
  fs::path replace = gitdir / "refs" / "replace";
  if (type_of(replace) != fs::file_type::not_found &&
      (type_of(replace) != fs::file_type::directory || !fs::is_empty(replace, ec) || ec)) {
    return true;
  }
  fs::path packed = gitdir / "packed-refs";
  if (type_of(packed) == fs::file_type::not_found) return false;
  auto text = platform::read_whole_file(packed);
  return !text || text->find(" refs/replace/") != std::string::npos;
}

Operation operation_in_progress(const fs::path& gitdir) {
  auto exists = [&](const char* name) {
    std::error_code ec;
    return fs::exists(gitdir / name, ec);
  };
  // rebase-apply also serves `git am`, which says so with "applying".
  if (exists("rebase-merge") || (exists("rebase-apply") && !exists("rebase-apply/applying"))) {
    return Operation::Rebase;
  }
  if (exists("MERGE_HEAD")) return Operation::Merge;
  if (exists("CHERRY_PICK_HEAD")) return Operation::CherryPick;
  if (exists("REVERT_HEAD")) return Operation::Revert;
  return Operation::None;
}

}  // namespace velkran::git
