/*
 * Puts the root and then the initialized submodules on one branch name. The name is checked and
 * the tree discovered before any repository is switched, so a refusal at either point changes
 * nothing. The loop then sorts the submodules into skipped, already there and switched; an error
 * from a switch ends the command, leaving the repositories before it on the new branch.
 */
#include <cstdint>

#include "commands/commands.hpp"
#include "console.hpp"
#include "git/operations.hpp"
#include "git/queries.hpp"
#include "tree/align.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

using console::paint;

Result<> branch(const RunContext& ctx, const cli::Branch& args) {
  const auto& root = ctx.root;
  const std::string& name = args.name;
  if (auto valid = git::check_branch_name(root, name); !valid) return valid;
  TRY_ASSIGN(auto discovered, tree::announce_discovery_to_change(ctx));
  const tree::SubmoduleTree& tree = discovered;

  if (auto switched = tree::switch_keeping_work(root, "root", name); !switched) return switched;
  console::print("  {} root → {}\n", paint("✔", console::green),
                 paint(name, console::green | console::bold));

  std::uint32_t switched = 0;
  std::uint32_t skipped = 0;
  for (const auto& node : tree.nodes) {
    if (!node.initialized) {
      if (console::verbose()) {
        console::print("  {} {} — not initialized, skipping\n", paint("·", console::dim),
                       paint(node.rel_path, console::dim));
      }
      ++skipped;
      continue;
    }
    // A failed query counts as a detached HEAD here.
    std::string current = git::current_branch(node.dir).value_or(std::nullopt).value_or("");
    if (!current.empty() && current == name) {
      if (console::verbose()) {
        console::print("  {} {} — already on '{}'\n", paint("·", console::dim),
                       paint(node.rel_path, console::dim), name);
      }
      continue;
    }
    // An existing branch of that name moves forward to the current commit,
    // so the submodule keeps the commit its parent records; one holding
    // commits of its own is left alone.
    TRY_ASSIGN(auto moved, tree::enter_branch(node.dir, node.rel_path, name));
    // False is no error: the submodule was left where it is, so it counts as skipped and the loop
    // goes on.
    if (!moved) {
      ++skipped;
      continue;
    }
    console::print("  {} {} → {}\n", paint("✔", console::green), node.rel_path, name);
    ++switched;
  }

  // Derived, not counted: with 5 nodes, 1 skipped and 2 switched, 2 were already on the branch.
  // The line below then reports 3 switched, as the root is outside `tree.nodes` and gets the extra
  // one.
  const auto already = static_cast<std::uint32_t>(tree.nodes.size()) - skipped - switched;
  console::print("\n{} Switched {} repo(s) to branch '{}' ({} already on it, {} skipped)\n",
                 paint("✔", console::green | console::bold), switched + 1, paint(name, console::bold),
                 already, skipped);
  return {};
}

}  // namespace velkran::commands
