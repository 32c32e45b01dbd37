// sync: aligns the copies of every duplicated repository with their
// canonical copy.

#include "commands/commands.hpp"
#include "tree/sync.hpp"

namespace velkran::commands {

Result<> sync(const RunContext& ctx, const cli::Sync& args) {
  auto counts = tree::sync_root(ctx, args.dry_run);
  if (!counts) return std::unexpected(std::move(counts.error()));
  return {};
}

}  // namespace velkran::commands
