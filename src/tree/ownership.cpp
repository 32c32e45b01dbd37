#include "tree/ownership.hpp"

#include <system_error>

#include "platform/links.hpp"
#include "platform/path.hpp"

namespace velkran::tree {

namespace fs = std::filesystem;

namespace {

// The canonical form of `path` where the file system can give it; for a path
// that does not exist (a deleted file to stage), its existing part resolved
// and the rest normalised.
fs::path canonical_or_normal(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  canonical = fs::weakly_canonical(path, ec);
  if (!ec) return canonical;
  return path;
}

// Like canonical_or_normal, but a symbolic link named by the user stays the
// link: git stages the link itself, so resolving it would stage its target
// instead, or call a link that points outside the repository outside.
fs::path resolve_user_path(const fs::path& path) {
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == ".." || !platform::is_symlink(path)) {
    return canonical_or_normal(path);
  }
  return canonical_or_normal(path.parent_path()) / name;
}

}  // namespace

Result<std::string> path_from_root(const fs::path& root, const std::string& user_path) {
  std::string trimmed = user_path;
  // Trailing separators go, but not the one of a root ("/", "C:\").
  auto is_root = [](const std::string& p) { return p.size() <= 1 || (p.size() == 3 && p[1] == ':'); };
  while (!is_root(trimmed) && platform::is_separator(trimmed.back())) trimmed.pop_back();

  fs::path path = platform::to_path(trimmed);
  if (!path.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail("{}", ec.message());
    path = cwd / path;
  }
  path = resolve_user_path(path);
  fs::path base = canonical_or_normal(root);

  auto p = path.begin();
  for (auto r = base.begin(); r != base.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || !platform::same_component(*p, *r)) {
      return fail("Path '{}' is outside the repository", user_path);
    }
    ++p;
  }
  std::string rel;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!rel.empty()) rel += "/";
    rel += platform::from_path(*p);
  }
  return rel;
}

PathOwner find_owner(const SubmoduleTree& tree, const std::string& rel) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const SubmoduleNode& node = tree.nodes[i];
    if (!node.initialized) continue;
    bool inside = rel == node.rel_path ||
                  (rel.size() > node.rel_path.size() && rel.starts_with(node.rel_path) &&
                   rel[node.rel_path.size()] == '/');
    if (inside && (!best || node.depth > tree.nodes[*best].depth)) best = i;
  }
  if (!best) return PathOwner{std::nullopt, tree.root, rel};
  const SubmoduleNode& node = tree.nodes[*best];
  std::string inner = rel == node.rel_path ? "." : rel.substr(node.rel_path.size() + 1);
  return PathOwner{best, node.dir, inner};
}

namespace {

// Whether `path` lies strictly below `dir` ("/" separated; "." holds everything).
bool strictly_below(const std::string& path, const std::string& dir) {
  if (dir == "." || dir.empty()) return !path.empty();
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

// Stages `pathspec` in the repository at `dir`, keeping the pointers of its
// submodules below it as they are.
StageStep step_for(const SubmoduleTree& tree, std::string label, const fs::path& dir, std::string pathspec) {
  StageStep step{std::move(label), dir, std::move(pathspec), {}};
  for (const SubmoduleNode& child : tree.nodes) {
    if (child.parent_dir == dir && strictly_below(child.path, step.pathspec)) {
      step.kept_pointers.push_back(child.path);
    }
  }
  return step;
}

}  // namespace

std::vector<StageStep> staging_steps(const SubmoduleTree& tree, const std::string& rel) {
  const PathOwner owner = find_owner(tree, rel);
  std::vector<StageStep> steps;
  const bool whole = owner.inner_path.empty() || owner.inner_path == ".";
  if (owner.node) {
    steps.push_back(step_for(tree, tree.nodes[*owner.node].rel_path, owner.repo_dir,
                             whole ? "." : owner.inner_path));
  } else {
    steps.push_back(step_for(tree, "root", tree.root, whole ? "." : owner.inner_path));
  }
  for (const SubmoduleNode& node : tree.nodes) {
    if (node.initialized && strictly_below(node.rel_path, rel)) {
      steps.push_back(step_for(tree, node.rel_path, node.dir, "."));
    }
  }
  if (owner.node && owner.inner_path == ".") {
    // The path names this submodule: its pointer is staged in its parent.
    const SubmoduleNode& named = tree.nodes[*owner.node];
    std::string parent_label = "root";
    for (const SubmoduleNode& node : tree.nodes) {
      if (node.dir == named.parent_dir) parent_label = node.rel_path;
    }
    steps.push_back(StageStep{std::move(parent_label), named.parent_dir, named.path, {}});
  }
  return steps;
}

}  // namespace velkran::tree
