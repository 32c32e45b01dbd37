#pragma once
// The records of a discovered tree: each submodule, the copies of each
// repository, and the tree that holds them.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "git/reads.hpp"

namespace velkran::tree {

// How deep below the root discovery looks for submodules.
inline constexpr unsigned MAX_DEPTH = 10;

struct SubmoduleNode {
  std::string name;                   // the submodule's name in the parent's .gitmodules
  std::string path;                   // as the parent's .gitmodules gives it
  std::filesystem::path dir;          // parent_dir / path
  std::string rel_path;               // path from the root, "/" separated
  std::string url;                    // effective remote URL; may be empty
  std::string declared_url;           // URL in the parent's .gitmodules, unchanged
  std::string key;                    // normalised URL, the group key; empty without a URL
  std::filesystem::path parent_dir;   // directory of the parent repository
  unsigned depth = 1;                 // 1 for submodules of the root
  bool initialized = false;           // dir/.git exists
  std::string recorded;               // the commit the parent's index records (its gitlink)
  // Its `ignore` in the parent's .gitmodules when set ("\n" when set more than once).
  std::optional<std::string> declared_ignore;
  // Its own settings are known to change nothing in how git log shows a
  // commit (read along with its remote; false when not known).
  bool plain_log_settings = false;
  // Its git directory where discovery read it from the files (git::git_directory); empty otherwise.
  std::filesystem::path git_dir;
  // Its settings that decide how status looks into its submodules, where
  // discovery's runs read them as git::submodule_status_settings would.
  std::optional<std::vector<git::ConfigEntry>> status_settings;
  // Every path its index records a gitlink at, where discovery listed the
  // whole index (submodules too many to name to git one by one); nullopt otherwise.
  std::optional<std::vector<std::string>> gitlink_paths;
};

// The copies of one repository: every node with the same normalised URL.
struct CopyGroup {
  std::string key;                    // the normalised URL
  std::vector<std::size_t> members;   // node indices, increasing
  std::size_t canonical = 0;          // the shallowest member, the first of equal depth
};

struct SubmoduleTree {
  std::filesystem::path root;
  std::vector<SubmoduleNode> nodes;
  std::vector<CopyGroup> groups;      // one per repository, in order of their first member
  bool root_plain_log_settings = false;  // as SubmoduleNode::plain_log_settings, for the root
  std::optional<std::vector<git::ConfigEntry>> root_status_settings;  // as SubmoduleNode::status_settings
  std::optional<std::vector<std::string>> root_gitlink_paths;          // as SubmoduleNode::gitlink_paths
  // Paths from the root of the submodules left out for a URL git is never
  // handed (git::is_safe_url), in discovery order, with that URL.
  std::vector<std::pair<std::string, std::string>> refused;
};

}  // namespace velkran::tree
