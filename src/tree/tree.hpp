#pragma once
// The submodule tree: every submodule reachable from the root through
// .gitmodules files, in discovery (pre-)order.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkran::tree {

inline constexpr unsigned MAX_DEPTH = 10;

struct SubmoduleNode {
  std::string path;                   // as the parent's .gitmodules gives it
  std::filesystem::path dir;          // parent_dir / path
  std::string rel_path;               // path from the root, "/" separated
  std::string url;                    // effective remote URL; may be empty
  std::string declared_url;           // URL in the parent's .gitmodules, unchanged
  std::filesystem::path parent_dir;   // directory of the parent repository
  unsigned depth = 1;                 // 1 for submodules of the root
  bool initialized = false;           // dir/.git exists
};

struct SubmoduleTree {
  std::filesystem::path root;
  std::vector<SubmoduleNode> nodes;
  // Normalised URL -> indices of the nodes with that URL, increasing.
  std::unordered_map<std::string, std::vector<std::size_t>> url_groups;
};

// One submodule entry of a .gitmodules listing.
struct ModuleEntry {
  std::string name;
  std::string path;
};

// Discovers every submodule below `root`; never fails (git calls that cannot
// start contribute nothing). Prints discovery details when verbose.
SubmoduleTree build(const std::filesystem::path& root, bool verbose);

// Parses the output of `git config --file .gitmodules --get-regexp` into
// (name, value) pairs in order; the name is the text between the first and
// the last "." of the key. With `var` ("path", "url") the key ends at the
// first ".<var> ", so names with spaces keep their whole key; without it, at
// the first space.
std::vector<ModuleEntry> parse_module_listing(std::string_view listing, std::string_view var = {});

// Whether a .gitmodules path is safe to use as a directory and git argument:
// not empty, not absolute, not starting with "-", no "." or ".." component.
bool is_safe_module_path(std::string_view path);

// Resolves a relative declared URL ("../x", "./x") against `base`.
std::string resolve_relative_url(std::string_view base, std::string_view declared);

// Whether `url` is relative ("../" or "./" prefix).
bool is_relative_url(std::string_view url);

}  // namespace velkran::tree
