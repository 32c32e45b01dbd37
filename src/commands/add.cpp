#include "commands/commands.hpp"

#include "console.hpp"
#include "git/operations.hpp"
#include "tree/ownership.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

Result<> add(const RunContext& ctx, const cli::Add& args) {
  const auto& root = ctx.root;
  using namespace console;
  if (args.paths.empty()) return fail("No paths specified. Usage: velkran add <path> [<path> ...]");

  auto discovered = tree::announce_discovery_to_change(ctx);
  if (!discovered) return std::unexpected(std::move(discovered.error()));
  const tree::SubmoduleTree& tree = *discovered;

  for (const std::string& user_path : args.paths) {
    auto rel = tree::path_from_root(root, user_path);
    if (!rel) return std::unexpected(std::move(rel.error()));
    tree::PathOwner owner = tree::find_owner(tree, *rel);
    const std::string name = owner.node ? tree.nodes[*owner.node].rel_path : "root";

    if (owner.inner_path == ".") {
      // The submodule directory itself: its tracked changes, no new files.
      print("  {} [{}] git add -u\n", paint("→", cyan), paint(name, bold));
    } else {
      print("  {} [{}] git add {}\n", paint("→", cyan), paint(name, bold), owner.inner_path);
    }
    if (auto ran = git::stage(owner.repo_dir, owner.inner_path, ctx.verbose); !ran) return ran;
  }

  print("\n{} Staged {} path(s)\n", paint("✔", green | bold), args.paths.size());
  return {};
}

}  // namespace velkran::commands
