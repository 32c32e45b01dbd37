// sync: aligns the copies of every duplicated repository with their
// canonical copy.

#include "commands/commands.hpp"
#include "json_output.hpp"
#include "tree/sync.hpp"
#include "tree/sync_json.hpp"
#include "tree/tree.hpp"

namespace velkran::commands {

Result<> sync(const RunContext& ctx, const cli::Sync& args) {
  if (args.json) json_output::begin();
  tree::SubmoduleTree tree;
  TRY_ASSIGN(auto outcome, tree::sync_root(ctx, args.dry_run, &tree));
  if (args.json) json_output::write(tree::sync_document(tree, outcome));
  // The copies of a submodule left out for its URL were not aligned.
  std::vector<std::string> refused;
  for (const auto& [path, url] : tree.refused) refused.push_back(path);
  return tree::skipped_unsafe(refused);
}

}  // namespace velkran::commands
