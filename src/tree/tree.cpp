#include "tree/tree.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "console.hpp"
#include "git/queries.hpp"
#include "git/runner.hpp"
#include "git/url.hpp"
#include "platform/path.hpp"
#include "text.hpp"
#include "tree/groups.hpp"

namespace velkran::tree {

namespace fs = std::filesystem;

namespace {

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string gitmodules_listing(const fs::path& dir, const char* pattern) {
  return git::git_output(dir, {"config", "--file", ".gitmodules", "--get-regexp", pattern})
      .value_or("");
}

struct Discovery {
  SubmoduleTree& tree;
  bool verbose;

  void discover(const fs::path& dir, const std::string& prefix, const std::string& parent_url,
                unsigned depth) {
    using namespace console;
    if (depth > MAX_DEPTH) {
      if (verbose) {
        print("  {} Max depth {} reached at {}, stopping recursion\n", paint("⚠", yellow), MAX_DEPTH,
              prefix);
      }
      return;
    }
    if (!path_exists(dir / ".gitmodules")) return;

    std::vector<ModuleEntry> paths =
        parse_module_listing(gitmodules_listing(dir, "^submodule\\..*\\.path$"), "path");
    std::unordered_map<std::string, std::string> urls;
    for (auto& entry : parse_module_listing(gitmodules_listing(dir, "^submodule\\..*\\.url$"), "url")) {
      urls[entry.name] = std::move(entry.path);
    }

    for (const auto& [name, path] : paths) {
      if (!is_safe_module_path(path)) {
        eprint("{} skipping submodule '{}': unsafe path '{}'\n", paint("⚠", yellow), name, path);
        continue;
      }
      SubmoduleNode node;
      node.path = path;
      node.dir = dir / platform::to_path(path);
      node.rel_path = prefix.empty() ? path : prefix + "/" + path;
      node.parent_dir = dir;
      node.depth = depth;
      node.initialized = path_exists(node.dir / ".git");
      auto url = urls.find(name);
      node.declared_url = url == urls.end() ? "" : url->second;
      std::string resolved = is_relative_url(node.declared_url)
                                 ? resolve_relative_url(parent_url, node.declared_url)
                                 : node.declared_url;
      if (node.initialized) {
        auto origin = git::remote_url(node.dir);
        node.url = origin ? *origin : resolved;
      } else {
        node.url = resolved;
      }
      if (verbose) {
        print("  {} [depth {}] {} {} → {}\n", paint(node.initialized ? "✔" : "✘", dim), depth,
              node.rel_path, node.initialized ? "" : "(not initialized)", git::display_url(node.url));
      }
      tree.nodes.push_back(node);
      if (node.initialized && path_exists(node.dir / ".gitmodules")) {
        discover(node.dir, node.rel_path, node.url, depth + 1);
      }
    }
  }
};

}  // namespace

std::vector<ModuleEntry> parse_module_listing(std::string_view listing, std::string_view var) {
  // git prints "<key> <value>" and the key's submodule name may itself hold
  // spaces (a submodule at "my lib" is named "my lib"), so the key runs to
  // the space after ".<var>" when that is known.
  std::string key_end = " ";
  if (!var.empty()) key_end = fmt::format(".{} ", var);
  std::vector<ModuleEntry> entries;
  for (std::string_view line : text::lines(listing)) {
    std::size_t space = line.find(key_end);
    if (space != line.npos) space += key_end.size() - 1;
    if (space == line.npos) space = line.find(' ');
    if (space == line.npos) continue;
    std::string_view key = line.substr(0, space);
    std::size_t first = key.find('.');
    std::size_t last = key.rfind('.');
    if (first == key.npos || last == first) continue;
    entries.push_back({std::string(key.substr(first + 1, last - first - 1)),
                       std::string(text::trim(line.substr(space + 1)))});
  }
  return entries;
}

bool is_safe_module_path(std::string_view path) {
  if (path.empty() || path.front() == '-' || path.front() == '/' || path.front() == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    std::string_view component = path.substr(start, end == path.npos ? path.npos : end - start);
    if (component == "." || component == "..") return false;
    if (end == path.npos) break;
    start = end + 1;
  }
  return true;
}

bool is_relative_url(std::string_view url) { return url.starts_with("../") || url.starts_with("./"); }

std::string resolve_relative_url(std::string_view base_url, std::string_view declared) {
  std::string base(base_url);
  while (base.ends_with('/')) base.pop_back();
  while (base.ends_with(".git")) base.resize(base.size() - 4);
  std::string_view rest = declared;
  while (rest.starts_with("../")) {
    rest.remove_prefix(3);
    if (std::size_t slash = base.rfind('/'); slash != std::string::npos) {
      base.resize(slash);
    } else if (std::size_t colon = base.rfind(':'); colon != std::string::npos) {
      base.resize(colon + 1);
    }
  }
  if (rest.starts_with("./")) rest.remove_prefix(2);
  if (base.empty()) return std::string(rest);
  if (base.ends_with(':') || base.ends_with('/')) return base + std::string(rest);
  return base + "/" + std::string(rest);
}

SubmoduleTree build(const fs::path& root, bool verbose) {
  SubmoduleTree tree;
  tree.root = root;
  std::string root_url = git::remote_url(root).value_or("");
  Discovery{tree, verbose}.discover(root, "", root_url, 1);
  index_copies(tree);
  if (verbose) {
    console::print("  {} Found {} submodules, {} unique repos\n", console::paint("·", console::dim),
                   tree.nodes.size(), tree.groups.size());
  }
  return tree;
}

}  // namespace velkran::tree
