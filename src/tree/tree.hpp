#pragma once
// The submodule tree: every submodule reachable from the root through
// .gitmodules files, in discovery (pre-)order.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "git/reads.hpp"
#include "run_context.hpp"
#include "tree/module_path.hpp"

namespace velkran::tree {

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
  // Paths from the root of the submodules left out for a URL git is never
  // handed (git::is_safe_url), in discovery order, with that URL.
  std::vector<std::pair<std::string, std::string>> refused;
};

// One submodule entry of a .gitmodules listing.
struct ModuleEntry {
  std::string name;
  std::string path;
};

// One submodule a repository declares: its .gitmodules entry and the gitlink its index records.
struct DeclaredModule {
  std::string name;                     // the name in .gitmodules
  std::string path;                     // as .gitmodules gives it
  std::string url;                      // the declared URL; may be empty
  std::optional<std::string> recorded;  // the gitlink at a safe path; none where the index has none
  std::optional<std::string> ignore;    // its `ignore` when set ("\n" when set more than once)
};

// One level of the tree: what `dir`'s .gitmodules declares, in order; errors name `where`, or add nothing if `lenient`.
Result<std::vector<DeclaredModule>> read_level(const std::filesystem::path& dir, std::string_view where,
                                               bool lenient = false);

// Prints "skipping submodule '<name>': unsafe URL '<url>'" on standard error,
// once per submodule name and URL in a run.
void warn_unsafe_url(const std::string& name, const std::string& url);

// The failure of a command that left out the submodules at `refused` (paths
// from the root, each counted once) for their URL: "Skipped N submodule(s)
// with an unsafe URL: ..."; success when there are none.
Result<> skipped_unsafe(const std::vector<std::string>& refused);

// The paths of the submodules of `dir` that git may be asked to clone or
// update there, in declaration order: recorded at a safe path, with a safe
// URL in .gitmodules and in `dir`'s settings. The others with a gitlink are
// warned about and their paths from the root appended to `refused`; `prefix`
// is the path of `dir` from the root (empty for the root).
Result<std::vector<std::string>> updatable_paths(const std::filesystem::path& dir, const std::string& prefix,
                                                 std::vector<std::string>& refused);

// Discovers every submodule below `root` and groups the copies of each
// repository. A path counts only where its parent's index records a gitlink
// and no component of it inside the parent is a symbolic link; each directory
// is visited once. A submodule whose declared, resolved or origin URL is not
// safe (git::is_safe_url) is left out with its submodules, warned about and
// listed in `refused`. A git query that fails (a .gitmodules git cannot parse, a
// repository git cannot read, git missing) is an error naming the repository.
// Prints discovery details when verbose. The remotes of the submodules of
// one repository are read on up to `jobs` workers (0: one per hardware thread).
Result<SubmoduleTree> discover(const std::filesystem::path& root, bool verbose, unsigned jobs = 1);

// Prints the line a command shows before it builds the tree: "Building submodule tree...".
void announce_tree();

// Announces the tree (announce_tree) and discovers it from the run's root with its -v and -j.
Result<SubmoduleTree> announce_discovery(const RunContext& ctx);

// announce_discovery for a command that changes repositories: fails before
// anything moves when git's index lock is left in one of them.
Result<SubmoduleTree> announce_discovery_to_change(const RunContext& ctx);

// Like discover, but a failing git query contributes nothing instead of
// stopping (for commands that have not yet moved to discover).
SubmoduleTree build(const std::filesystem::path& root, bool verbose);

// Parses the output of `git config --file .gitmodules --get-regexp` into
// (name, value) pairs in order; the name is the text between the first and
// the last "." of the key. With `var` ("path", "url") the key ends at the
// first ".<var> ", so names with spaces keep their whole key; without it, at
// the first space.
std::vector<ModuleEntry> parse_module_listing(std::string_view listing, std::string_view var = {});

// Resolves a relative declared URL ("../x", "./x") against `base`.
std::string resolve_relative_url(std::string_view base, std::string_view declared);

// Whether `url` is relative ("../" or "./" prefix).
bool is_relative_url(std::string_view url);

}  // namespace velkran::tree
