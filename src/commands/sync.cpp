// sync: aligns the copies of every duplicated repository with their
// canonical copy.

#include "commands/commands.hpp"
#include "json_output.hpp"
#include "tree/sync.hpp"
#include "tree/sync_json.hpp"

namespace velkran::commands {

Result<> sync(const RunContext& ctx, const cli::Sync& args) {
  if (!args.json) {
    auto outcome = tree::sync_root(ctx, args.dry_run);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return {};
  }
  json_output::begin(ctx.verbose);
  tree::SubmoduleTree tree;
  auto outcome = tree::sync_root(ctx, args.dry_run, &tree);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  json_output::write(tree::sync_document(tree, *outcome));
  return {};
}

}  // namespace velkran::commands
