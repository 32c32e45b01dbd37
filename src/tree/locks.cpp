#include "tree/locks.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "git/layout.hpp"
#include "git/runner.hpp"
#include "platform/file_io.hpp"
#include "platform/path.hpp"
#include "text.hpp"

namespace velkran::tree {

namespace fs = std::filesystem;

namespace {

bool plain_directory(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// The git directory of the working tree `dir`: read from the files where
// that is certain, else asked of git; empty when there is none.
fs::path git_dir_of(const fs::path& dir) {
  if (auto found = git::git_directory(dir)) return *found;
  auto asked = git::git_output(dir, {"rev-parse", "--absolute-git-dir"});
  if (!asked || asked->empty()) return {};
  return platform::to_path(*asked);
}

void add_lock(std::vector<fs::path>& locks, const fs::path& gitdir) {
  if (gitdir.empty()) return;
  fs::path lock = gitdir / "index.lock";
  if (platform::entry_exists(lock) && std::ranges::find(locks, lock) == locks.end()) locks.push_back(std::move(lock));
}

// The git directories git keeps for submodules below `modules`: a directory
// holding HEAD is one (its own submodules are in its `modules`); any other
// directory is part of a module name holding "/".
void scan_modules(std::vector<fs::path>& locks, const fs::path& modules, unsigned depth) {
  if (depth > MAX_DEPTH * 4 || !plain_directory(modules)) return;
  std::error_code ec;
  for (fs::directory_iterator it(modules, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    if (!plain_directory(entry)) continue;
    if (platform::entry_exists(entry / "HEAD")) {
      add_lock(locks, entry);
      scan_modules(locks, entry / "modules", depth + 1);
    } else {
      scan_modules(locks, entry, depth + 1);
    }
  }
}

}  // namespace

std::vector<fs::path> root_index_locks(const fs::path& root) {
  std::vector<fs::path> locks;
  const fs::path gitdir = git_dir_of(root);
  if (gitdir.empty()) return locks;
  add_lock(locks, gitdir);
  scan_modules(locks, gitdir / "modules", 0);
  return locks;
}

std::vector<fs::path> tree_index_locks(const SubmoduleTree& tree) {
  std::vector<fs::path> locks;
  add_lock(locks, git_dir_of(tree.root));
  for (const SubmoduleNode& node : tree.nodes) {
    if (!node.initialized) continue;
    add_lock(locks, node.git_dir.empty() ? git_dir_of(node.dir) : node.git_dir);
  }
  return locks;
}

Result<> refuse_index_locks(const std::vector<fs::path>& locks) {
  if (locks.empty()) return {};
  std::vector<std::string> named;
  for (const fs::path& lock : locks) named.push_back(text::visible(platform::from_path(lock)));
  Error error =
      make_error("git's index is locked: {} {}", text::join(named, ", "), locks.size() > 1 ? "exist" : "exists");
  error.causes.push_back(
      "a git command is running there, or one was stopped before it finished; nothing was changed.\n"
      "Check that no git process is running, then delete the lock file and run the command again.");
  return std::unexpected(std::move(error));
}

}  // namespace velkran::tree
