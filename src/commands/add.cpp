/*
 * Stages each given path in the repository or repositories that hold it: the path is made relative
 * to the root, split into steps against the discovered tree, and each step stages one pathspec in
 * its own directory.
 */
#include "commands/commands.hpp"

#include "console.hpp"
#include "text.hpp"
#include "git/operations.hpp"
#include "tree/ownership.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

Result<> add(const RunContext& ctx, const cli::Add& args) {
  const auto& root = ctx.root;
  using namespace console;
  if (args.paths.empty()) return fail("No paths specified. Usage: velkran add <path> [<path> ...]");

  TRY_ASSIGN(auto discovered, tree::announce_discovery_to_change(ctx));
  const tree::SubmoduleTree& tree = discovered;

  for (const std::string& user_path : args.paths) {
    TRY_ASSIGN(auto rel, tree::path_from_root(root, user_path));
    for (const tree::StageStep& step : tree::staging_steps(tree, rel)) {
      print("  {} [{}] git add {}\n", paint("→", cyan), paint(step.label, bold), text::visible(step.pathspec));
      // The first failure ends the command; nothing here undoes the steps already run.
      if (auto ran = git::stage_under(step.repo_dir, step.pathspec, step.kept_pointers); !ran) {
        return ran;
      }
    }
  }

  print("\n{} Staged {} path(s)\n", paint("✔", green | bold), args.paths.size());
  return {};
}

}  // namespace velkran::commands
