#pragma once
// The submodule tree: every submodule reachable from the root through
// .gitmodules files, in discovery (pre-)order.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "tree/gitmodules.hpp"
#include "tree/model.hpp"
#include "run_context.hpp"
#include "tree/module_path.hpp"

namespace velkran::tree {

// One level of the tree: what a repository's .gitmodules declares and what its index records.
struct Level {
  std::vector<DeclaredModule> modules;  // in declaration order
  // Every gitlink path of the index where it was listed whole (SubmoduleNode::gitlink_paths).
  std::optional<std::vector<std::string>> gitlink_paths;
};

// One level of the tree at `dir`; errors name `where`, or add nothing if
// `lenient`. `declared`: the entries of its .gitmodules where read already.
Result<Level> read_level(const std::filesystem::path& dir, std::string_view where, bool lenient = false,
                         const std::vector<git::ConfigEntry>* declared = nullptr);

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

// Told of each initialised submodule as soon as discovery has it and knows it
// holds no submodules of its own (no .gitmodules), before discovery goes on.
using FoundLeaf = std::function<void(const SubmoduleNode&)>;

// Discovers every submodule below `root` and groups the copies of each
// repository. A path counts only where its parent's index records a gitlink
// and no component of it inside the parent is a symbolic link; each directory
// is visited once. A submodule whose declared, resolved or origin URL is not
// safe (git::is_safe_url) is left out with its submodules, warned about and
// listed in `refused`. A git query that fails (a .gitmodules git cannot parse, a
// repository git cannot read, git missing) is an error naming the repository.
// Prints discovery details when verbose. The remotes of the submodules of
// one repository are read on up to `jobs` workers (0: one per hardware thread).
// `on_leaf` is told of the submodules below which discovery does not go.
Result<SubmoduleTree> discover(const std::filesystem::path& root, unsigned jobs = 1, const FoundLeaf& on_leaf = {});

// Prints the line a command shows before it builds the tree: "Building submodule tree...".
void announce_tree();

// Announces the tree (announce_tree) and discovers it from the run's root with its -j.
Result<SubmoduleTree> announce_discovery(const RunContext& ctx, const FoundLeaf& on_leaf = {});

// announce_discovery for a command that changes repositories: fails before
// anything moves when git's index lock is left in one of them.
Result<SubmoduleTree> announce_discovery_to_change(const RunContext& ctx);

// Like discover, but a failing git query contributes nothing instead of
// stopping (for commands that have not yet moved to discover).
SubmoduleTree build(const std::filesystem::path& root);


// Resolves a relative declared URL ("../x", "./x") against `base`.
std::string resolve_relative_url(std::string_view base, std::string_view declared);

// Whether `url` is relative ("../" or "./" prefix).
bool is_relative_url(std::string_view url);

}  // namespace velkran::tree
